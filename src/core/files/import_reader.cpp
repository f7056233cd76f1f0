/*
 * Reads CSV and .xlsx files one row at a time and hands each row to the caller's sink, which ends
 * the reading early by returning false. For text, the constructor checks the encoding and settles
 * the delimiter, and the read then opens the file again and runs its blocks through a quote-aware
 * state machine. For a workbook, the constructor follows the zip's relationship parts to the
 * sheets and loads the shared strings, which cells of a sheet later refer to by index. Size, row,
 * column and cell limits are checked while the data arrives, so an oversized file is not first
 * loaded whole. Failures leave through one exception type that carries a translated message.
 */
#include "import_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <zip.h>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Import", text); }

// The C locale leaves out group separators by default; resetting its number options brings them
// back, and the messages show the same form whatever the system locale is.
QString thousands(qint64 n) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions); // 32,767
    return c.toString(n);
}

[[noreturn]] void refuse(const QString &why) { throw ImportError(why); }

[[noreturn]] void cellTooLong(qint64 row) {
    refuse(tr("ແຖວ %1 ມີຊ່ອງທີ່ຍາວເກີນ %2 ຕົວອັກສອນ: ໄຟລ໌ນີ້ບໍ່ແມ່ນຕາຕະລາງທີ່ອ່ານໄດ້.")
               .arg(thousands(row), thousands(importlimits::kMaxCell)));
}

[[noreturn]] void tooManyRows() {
    refuse(tr("ໄຟລ໌ມີຫຼາຍກວ່າ %1 ແຖວ: ແບ່ງເປັນຫຼາຍໄຟລ໌ແລ້ວນຳເຂົ້າເທື່ອລະໄຟລ໌.")
               .arg(thousands(importlimits::kMaxRows)));
}

// How a text file is encoded, from its first bytes; refuses what the reader does not take.
struct TextEncoding {
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    // Bytes the byte order mark takes; both users skip them before decoding.
    int bom = 0;
};

// Only words the refusal: the file is turned down whichever name comes back. At least nine in ten
// high bytes must lie in the Thai range, so 90 of 100 gives Windows-874 and 89 of 100 gives
// Windows-1252, as does a block with no high byte at all.
QString eightBitGuess(const QByteArray &bytes) {
    // Thai and Lao legacy code pages put their letters in 0xA1–0xFB; Western ones use fewer high
    // bytes, spread over 0x80–0xFF.
    qint64 high = 0, thaiRange = 0;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            ++high;
            if (b >= 0xA1 && b <= 0xFB)
                ++thaiRange;
        }
    }
    return high > 0 && thaiRange * 10 >= high * 9 ? QStringLiteral("Windows-874 (TIS-620)")
                                                  : QStringLiteral("Windows-1252 (Latin-1)");
}

[[noreturn]] void refuseEncoding(const QString &name) {
    refuse(tr("ໄຟລ໌ນີ້ໃຊ້ການເຂົ້າລະຫັດ %1, ບໍ່ແມ່ນ UTF-8 ຫຼື UTF-16. ໃຫ້ບັນທຶກມັນເປັນ CSV UTF-8 ແລ້ວລອງໃໝ່.")
               .arg(name));
}

// Decides from signatures in a fixed order and throws for what cannot be read as text. A head
// shorter than a signature does not match it, so an empty file comes out as UTF-8 without a mark.
TextEncoding textEncoding(const QByteArray &head) {
    auto starts = [&](std::initializer_list<unsigned char> bytes) {
        if (head.size() < qsizetype(bytes.size()))
            return false;
        int i = 0;
        for (unsigned char b : bytes)
            if (static_cast<unsigned char>(head[i++]) != b)
                return false;
        return true;
    };
    // Must come before the UTF-16 test: FF FE 00 00 also begins with FF FE and would be taken for
    // UTF-16LE.
    if (starts({0x00, 0x00, 0xFE, 0xFF}) || starts({0xFF, 0xFE, 0x00, 0x00}))
        refuseEncoding(QStringLiteral("UTF-32"));
    if (starts({0xEF, 0xBB, 0xBF}))
        return {QStringConverter::Utf8, 3};
    if (starts({0xFF, 0xFE}))
        return {QStringConverter::Utf16LE, 2};
    if (starts({0xFE, 0xFF}))
        return {QStringConverter::Utf16BE, 2};
    if (starts({'P', 'K', 0x03, 0x04}))
        refuse(tr("ໄຟລ໌ນີ້ແມ່ນປຶ້ມ Excel, ບໍ່ແມ່ນ CSV: ໃຫ້ປ່ຽນນາມສະກຸນເປັນ .xlsx ຫຼື ບັນທຶກເປັນ CSV."));
    if (starts({0xD0, 0xCF, 0x11, 0xE0}))
        refuse(tr("ໄຟລ໌ນີ້ແມ່ນ Excel ແບບເກົ່າ (.xls): ໃຫ້ເປີດມັນແລ້ວບັນທຶກເປັນ .xlsx ຫຼື CSV ກ່ອນ."));
    // Must follow the byte order mark tests, since plain ASCII text in UTF-16 has a zero in every
    // second byte and would be refused here although its mark names the encoding.
    if (head.contains('\0'))
        refuseEncoding(tr("UTF-16 ທີ່ບໍ່ມີ BOM (ຫຼື ບໍ່ແມ່ນໄຟລ໌ຂໍ້ຄວາມ)"));
    return {QStringConverter::Utf8, 0};
}

QFile &openOrRefuse(QFile &f) {
    if (!f.open(QIODevice::ReadOnly))
        refuse(tr("ເປີດໄຟລ໌ %1 ບໍ່ໄດ້: %2").arg(QFileInfo(f.fileName()).fileName(), f.errorString()));
    return f;
}

} // namespace

// Column numbers start at 0, but the letters have no zero digit, hence the shift by one in each
// round: 25 gives Z; 26 starts with n = 27, puts down A, goes on with n = 1 and puts A before it,
// giving AA.
QString columnLetters(int column) {
    QString s;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        s.prepend(QChar(u'A' + (n - 1) % 26));
    return s;
}

// ---------------------------------------------------------------------------------------------
// CSV

QChar CsvReader::detectDelimiter(const QString &head) {
    // The candidate that splits the first lines most evenly, counting outside quotes only.
    const QChar candidates[] = {u'\t', u';', u','};
    QList<QList<int>> counts(3);
    int line = 0;
    QList<int> current(3, 0);
    bool quoted = false;
    for (QChar c : head) {
        // The two quotes of an escaped "" flip the state twice, which leaves it as it was.
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && (c == u'\n' || c == u'\r')) {
            // Lines without any candidate outside quotes, such as a title or an empty line, are
            // passed over and do not count towards the twenty.
            if (current != QList<int>(3, 0)) {
                for (int i = 0; i < 3; ++i)
                    counts[i] << current[i];
                if (++line == 20)
                    break;
            }
            current = QList<int>(3, 0);
        } else if (!quoted) {
            for (int i = 0; i < 3; ++i)
                if (c == candidates[i])
                    ++current[i];
        }
    }
    // Takes in a last line that has no line break. After twenty lines the loop breaks before
    // current is reset, so without the line < 20 test the twentieth line would be counted twice.
    if (line < 20 && current != QList<int>(3, 0))
        for (int i = 0; i < 3; ++i)
            counts[i] << current[i];
    // Comma is the answer when no candidate scores, for instance in a file of one column.
    int best = 2;
    double bestScore = 0;
    for (int i = 0; i < 3; ++i) {
        if (counts[i].isEmpty() || counts[i].first() == 0)
            continue;
        const int first = counts[i].first();
        int same = 0;
        for (int n : counts[i])
            same += n == first;
        // The share of lines that repeat the first line's count weighs most, and the count itself
        // mainly settles ties. Five commas in each of ten lines score 1005; eight semicolons in
        // the first line, repeated in nine of the ten, score 908. On an equal score the earlier
        // candidate stays: tab, then semicolon, then comma.
        const double score = double(same) / counts[i].size() * 1000 + first;
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return candidates[best];
}

// Even with a delimiter given, the file is opened and its head checked, so an unreadable file or a
// refused encoding shows up here and not only once rows are being read.
CsvReader::CsvReader(QString path, QChar delimiter) : _path(std::move(path)), _delimiter(delimiter) {
    QFile f(_path);
    openOrRefuse(f);
    const QByteArray head = f.read(64 * 1024);
    const TextEncoding enc = textEncoding(head);
    if (!_delimiter.isNull())
        return;
    if (QFileInfo(_path).suffix().compare(QLatin1String("tsv"), Qt::CaseInsensitive) == 0) {
        _delimiter = u'\t';
        return;
    }
    QStringDecoder decode(enc.encoding);
    _delimiter = detectDelimiter(decode(head.mid(enc.bom)));
}

// A record counts as one row even when a quoted field holds line breaks, because breaks inside
// quotes never reach the code that ends a record. All state but the current run lives outside the
// block loop, so fields, quotes and line breaks may straddle two blocks.
void CsvReader::read(const RowSink &sink, const std::function<void(qint64, qint64)> &progress) {
    QFile f(_path);
    openOrRefuse(f);
    const qint64 total = f.size();
    // peek leaves the file position at the start, so the seek below only has to step over the byte
    // order mark.
    const TextEncoding enc = textEncoding(f.peek(64 * 1024));
    f.seek(enc.bom);
    // One decoder serves the whole file: it keeps the bytes of a character cut by a block's end
    // and completes it with the next block.
    QStringDecoder decode(enc.encoding);

    ImportCells cells;
    QString field;
    qint64 row = 1;
    bool quoted = false;     // inside a quoted field
    bool quoteSeen = false;  // a quote inside a quoted field: the end, or the first of ""
    bool afterCR = false;    // a CR ended the record: a LF right after belongs to it
    bool any = false;        // the record has a character
    bool stop = false;
    auto endField = [&] {
        // Fields past the column limit are dropped without an error. The field is still cleared,
        // otherwise its text would run into the next one.
        if (cells.size() < importlimits::kMaxColumns)
            cells.append(ImportCell{field, false, false});
        field.clear();
    };
    auto endRecord = [&] {
        endField();
        // Tested before the sink is called, so a row past the limit is never handed over. Empty
        // lines have raised row too and count towards the limit.
        if (row > importlimits::kMaxRows)
            tooManyRows();
        if (!sink(row, cells))
            stop = true;
        ++row;
        cells.clear();
        any = false;
    };
    QByteArray chunk;
    while (!stop && !(chunk = f.read(1 << 20)).isEmpty()) {
        const QString text = decode(chunk);
        // Bytes that are invalid in the chosen encoding stop the import here instead of reaching
        // the sink as replacement characters.
        if (decode.hasError())
            refuseEncoding(eightBitGuess(chunk));
        // A run of plain characters is copied at once when it ends (at a delimiter, quote, line
        // break or the end of the block), not character by character.
        qsizetype run = -1;
        auto flush = [&](qsizetype end) {
            if (run < 0)
                return;
            field.append(QStringView(text).mid(run, end - run));
            run = -1;
            if (field.size() > importlimits::kMaxCell)
                cellTooLong(row);
        };
        for (qsizetype i = 0; i < text.size() && !stop; ++i) {
            const QChar c = text[i];
            // CR LF is one line break: the LF is swallowed so that it does not count as an empty
            // line. The flag outlives the block, so the pair may be split between two reads.
            if (afterCR) {
                afterCR = false;
                if (c == u'\n')
                    continue;
            }
            // For "a""b" followed by a comma: the second quote copies a and sets quoteSeen, the
            // third starts a new run at itself, and the fourth copies "b with its leading quote.
            // The comma then shows that the fourth was the closing quote, and the field is a"b.
            if (quoted) {
                if (quoteSeen) {
                    quoteSeen = false;
                    if (c == u'"') {
                        run = i; // the second quote of "" is the character itself
                        continue;
                    }
                    quoted = false; // the closing quote: c is read below as outside quotes
                } else if (c == u'"') {
                    flush(i);
                    quoteSeen = true;
                    continue;
                } else {
                    if (run < 0)
                        run = i;
                    continue;
                }
            }
            if (c == u'\r' || c == u'\n') {
                flush(i);
                afterCR = c == u'\r';
                // A line with no characters is not given to the sink, yet its number is used up:
                // a, an empty line and b arrive as rows 1 and 3. A line holding just a delimiter
                // is a record of two empty fields.
                if (any)
                    endRecord();
                else
                    ++row; // an empty line still counts as a row in a spreadsheet
                continue;
            }
            any = true;
            if (c == _delimiter) {
                flush(i);
                endField();
            } else if (c == u'"' && field.isEmpty() && run < 0) {
                // A quote opens a quoted field only as the field's first character; in 5" it stays
                // plain text. The condition looks at run as well as field, because the characters
                // of an open run have not been copied into field yet.
                quoted = true;
            } else if (run < 0) {
                run = i;
            }
        }
        // run is an index into this block's text, so what is open must be copied before the text
        // goes away; a field that continues is added to from the next block.
        flush(text.size());
        if (progress)
            progress(f.pos(), total);
    }
    // After the sink has stopped the reading, the rest of the file is unread, so the checks for a
    // complete file below do not apply.
    if (stop)
        return;
    // A failed read returns an empty block just as the end of the file does; without this test a
    // read error would pass for a complete import.
    if (f.error() != QFileDevice::NoError)
        refuse(tr("ອ່ານໄຟລ໌ບໍ່ສຳເລັດ: %1").arg(f.errorString()));
    // A closing quote that is the file's very last character leaves quoted set, with quoteSeen
    // telling that it was the end; only a quote still open is refused.
    if (quoted && !quoteSeen)
        refuse(tr("ເຄື່ອງໝາຍ \" ໃນແຖວ %1 ບໍ່ໄດ້ປິດ: ໄຟລ໌ບໍ່ຄົບ ຫຼື ເສຍຫາຍ.").arg(thousands(row)));
    // The last record may lack a line break and has not been delivered yet.
    if (any)
        endRecord();
}

// ---------------------------------------------------------------------------------------------
// XLSX

namespace {
[[noreturn]] void notAWorkbook(const QString &detail) {
    refuse(tr("ອ່ານໄຟລ໌ Excel ນີ້ບໍ່ໄດ້ (%1): ໄຟລ໌ອາດເສຍຫາຍ ຫຼື ບໍ່ແມ່ນ .xlsx.").arg(detail));
}

[[noreturn]] void tooLarge(const QString &part) {
    refuse(tr("ສ່ວນ %1 ຂອງໄຟລ໌ Excel ນີ້ໃຫຍ່ເກີນກວ່າທີ່ຈະເປັນປຶ້ມບັນຊີ: ບໍ່ອ່ານມັນ.").arg(part));
}

// Closes the part on every way out, including exceptions, and thus before the constructor's catch
// block discards the archive it belongs to.
struct ZipFile {
    zip_file_t *f = nullptr;
    ~ZipFile() {
        if (f)
            zip_fclose(f);
    }
};

// The path a relationship's target names, from the folder of the part that holds it.
QString resolveTarget(const QString &folder, const QString &target) {
    // A leading slash means the path counts from the zip's root, where entry names have no slash
    // in front. Otherwise, folder xl with target worksheets/sheet1.xml gives
    // xl/worksheets/sheet1.xml, and a ".." at the root is ignored.
    if (target.startsWith(u'/'))
        return target.mid(1);
    QStringList parts = folder.isEmpty() ? QStringList() : folder.split(u'/');
    for (const QString &p : target.split(u'/')) {
        if (p == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (p != QLatin1String(".") && !p.isEmpty())
            parts << p;
    }
    return parts.join(u'/');
}

// Column index of a cell reference such as "AB12"; -1 when it has no letters.
int columnOf(QStringView ref) {
    // Base 26 with A as 1, the reverse of columnLetters: AB gives 1 * 26 + 2 = 28, so index 27.
    // Stopping after three letters also keeps col from overflowing on a long run of letters.
    int col = 0, letters = 0;
    for (QChar c : ref) {
        if (c >= u'A' && c <= u'Z') {
            col = col * 26 + (c.unicode() - u'A' + 1);
            if (++letters > 3)
                return -1;
        } else {
            break;
        }
    }
    return letters ? col - 1 : -1;
}

// The row part of a reference: 12 for AB12. A reference without a readable number gives -1, which
// matches no row, so readSheet refuses the cell.
qint64 rowOf(QStringView ref) {
    qsizetype i = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z')
        ++i;
    bool ok = false;
    const qint64 n = ref.mid(i).toLongLong(&ok);
    return ok ? n : -1;
}
} // namespace

// names and paths run in parallel: the index of a sheet in one is its index in the other, and
// readSheet takes that index. shared is in file order because cells refer to it by position.
struct XlsxReader::Impl {
    zip_t *zip = nullptr;
    QStringList names, paths;
    QStringList shared;
    bool date1904 = false;

    // Opens a part after checking its claimed sizes; every read is counted against the same limits.
    zip_uint64_t open(ZipFile &file, const QString &name, qint64 limit) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip, name.toUtf8().constData(), 0, &st) != 0)
            notAWorkbook(tr("ບໍ່ມີ %1").arg(name));
        if (qint64(st.size) > limit)
            tooLarge(name);
        // Parts up to 1 MiB are exempt from the ratio test. The test for a compressed size of zero
        // comes first and keeps the division from dividing by zero.
        if (st.size > (1u << 20) && (st.comp_size == 0 || st.size / st.comp_size > zip_uint64_t(importlimits::kMaxRatio)))
            tooLarge(name);
        file.f = zip_fopen(zip, name.toUtf8().constData(), 0);
        if (!file.f)
            notAWorkbook(name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(zip)));
        return st.size;
    }
    // Streams a part in blocks; never more bytes than it claimed.
    // onBlock returns false to stop reading.
    void stream(const QString &name, qint64 limit, const std::function<bool(const QByteArray &, qint64, qint64)> &onBlock) {
        ZipFile file;
        const zip_uint64_t size = open(file, name, limit);
        QByteArray block(1 << 16, Qt::Uninitialized);
        qint64 done = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file.f, block.data(), zip_uint64_t(block.size()));
            if (n < 0)
                notAWorkbook(name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(file.f)));
            if (n == 0)
                break;
            done += n;
            // The sizes checked in open are only what the archive claims. Counting the unpacked
            // bytes holds the part to that claim, and it is done before the block is passed on.
            if (done > qint64(size) || done > limit)
                tooLarge(name);
            if (!onBlock(QByteArray(block.constData(), qsizetype(n)), done, qint64(size)))
                return;
        }
    }
    QByteArray readAll(const QString &name, qint64 limit) {
        QByteArray all;
        stream(name, limit, [&](const QByteArray &b, qint64, qint64) {
            all.append(b);
            return true;
        });
        return all;
    }
    bool has(const QString &name) const { return zip_name_locate(zip, name.toUtf8().constData(), 0) >= 0; }
    QHash<QString, QString> relationships(const QString &relsPath, const QString &folder,
                                          QHash<QString, QString> *byType = nullptr);
};

namespace {
// Token by token over a part held in memory; a DTD (and with it any entity declaration) is refused.
void checkToken(QXmlStreamReader &xml, const QString &part) {
    if (xml.tokenType() == QXmlStreamReader::DTD || xml.tokenType() == QXmlStreamReader::EntityReference)
        notAWorkbook(tr("%1 ມີ DTD").arg(part));
}

} // namespace

// Relationship id → target path, from a .rels part.
QHash<QString, QString> XlsxReader::Impl::relationships(const QString &relsPath, const QString &folder,
                                                        QHash<QString, QString> *byType) {
    // A missing .rels part gives an empty map, not an error; the callers then fall back on the
    // usual part names or find no sheets.
    QHash<QString, QString> out;
    if (!has(relsPath))
        return out;
    QXmlStreamReader xml(readAll(relsPath, 4 << 20));
    while (!xml.atEnd()) {
        xml.readNext();
        checkToken(xml, relsPath);
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            const auto a = xml.attributes();
            const QString target = resolveTarget(folder, a.value(QLatin1String("Target")).toString());
            out.insert(a.value(QLatin1String("Id")).toString(), target);
            // Keyed by the last segment of the type address, for example officeDocument or
            // sharedStrings. When a type occurs more than once, the last target stays.
            if (byType)
                byType->insert(a.value(QLatin1String("Type")).toString().section(u'/', -1), target);
        }
    }
    if (xml.hasError())
        notAWorkbook(relsPath + QStringLiteral(": ") + xml.errorString());
    return out;
}

// Goes from the root relationships to the workbook part, from there to the sheets and shared
// strings. When it returns, the archive is open and there is at least one sheet.
XlsxReader::XlsxReader(const QString &path) : _d(new Impl) {
    try {
        int error = 0;
        _d->zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!_d->zip) {
            if (!QFileInfo::exists(path))
                refuse(tr("ບໍ່ພົບໄຟລ໌ %1").arg(QFileInfo(path).fileName()));
            notAWorkbook(tr("ບໍ່ແມ່ນໄຟລ໌ zip"));
        }
        QHash<QString, QString> rootTypes;
        _d->relationships(QStringLiteral("_rels/.rels"), QString(), &rootTypes);
        const QString workbook = rootTypes.value(QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"));
        const QString folder = workbook.contains(u'/') ? workbook.section(u'/', 0, -2) : QString();
        // A part's relationships lie in a _rels folder beside it: xl/workbook.xml has
        // xl/_rels/workbook.xml.rels.
        const QString relsPath = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") +
                                 workbook.section(u'/', -1) + QStringLiteral(".rels");
        QHash<QString, QString> types;
        const QHash<QString, QString> rels = _d->relationships(relsPath, folder, &types);

        QXmlStreamReader xml(_d->readAll(workbook, 16 << 20));
        while (!xml.atEnd()) {
            xml.readNext();
            checkToken(xml, workbook);
            if (xml.isStartElement() && xml.name() == QLatin1String("workbookPr")) {
                const QStringView v = xml.attributes().value(QLatin1String("date1904"));
                _d->date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            }
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                QString rid;
                // Compared by local name, so the namespace prefix may be anything; sheetId is a
                // different name and is not picked up.
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == QLatin1String("id"))
                        rid = a.value().toString();
                const QString target = rels.value(rid);
                // A sheet whose relationship is unknown is left out of both lists, which keeps
                // their indexes in step.
                if (target.isEmpty())
                    continue;
                _d->names << xml.attributes().value(QLatin1String("name")).toString();
                _d->paths << target;
            }
        }
        if (xml.hasError())
            notAWorkbook(workbook + QStringLiteral(": ") + xml.errorString());
        if (_d->names.isEmpty())
            refuse(tr("ໄຟລ໌ Excel ນີ້ບໍ່ມີແຜ່ນງານ."));

        const QString sharedPath =
            types.value(QStringLiteral("sharedStrings"), (folder.isEmpty() ? QString() : folder + u'/') +
                                                             QStringLiteral("sharedStrings.xml"));
        if (_d->has(sharedPath)) {
            QXmlStreamReader sx;
            QString current;
            // rPh holds a pronunciation hint with its own t elements. Their text is skipped, or it
            // would be mixed into the string, while the t elements of several formatted runs in
            // one si are joined.
            int depthInPhonetic = 0;
            bool inText = false;
            // Parses as far as the data received allows. A premature end here only means that the
            // next block is needed; the parser resumes after addData, and the variables above keep
            // the state between blocks.
            auto drain = [&] {
                while (!sx.atEnd()) {
                    sx.readNext();
                    if (sx.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                        return;
                    checkToken(sx, sharedPath);
                    if (sx.isStartElement()) {
                        if (sx.name() == QLatin1String("si"))
                            current.clear();
                        else if (sx.name() == QLatin1String("rPh"))
                            ++depthInPhonetic;
                        else if (sx.name() == QLatin1String("t"))
                            inText = depthInPhonetic == 0;
                    } else if (sx.isEndElement()) {
                        if (sx.name() == QLatin1String("si")) {
                            if (_d->shared.size() >= importlimits::kMaxSharedCount)
                                tooLarge(sharedPath);
                            // An empty si is added as well; leaving it out would shift the index
                            // of every string after it.
                            _d->shared << current;
                        }
                        else if (sx.name() == QLatin1String("rPh"))
                            --depthInPhonetic;
                        else if (sx.name() == QLatin1String("t"))
                            inText = false;
                    } else if (sx.isCharacters() && inText) {
                        current += sx.text();
                        if (current.size() > importlimits::kMaxCell)
                            refuse(tr("ຂໍ້ຄວາມໜຶ່ງໃນໄຟລ໌ Excel ນີ້ຍາວເກີນ %1 ຕົວອັກສອນ.")
                                       .arg(thousands(importlimits::kMaxCell)));
                    }
                }
            };
            _d->stream(sharedPath, importlimits::kMaxSharedStrings, [&](const QByteArray &b, qint64, qint64) {
                sx.addData(b);
                drain();
                if (sx.hasError() && sx.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                    notAWorkbook(sharedPath + QStringLiteral(": ") + sx.errorString());
                return true;
            });
            // With all blocks fed, a premature end is a real error: the XML stops before its root
            // element closes.
            if (sx.hasError())
                notAWorkbook(sharedPath + QStringLiteral(": ") + sx.errorString());
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the archive and
        // _d are released here before the exception goes on.
        if (_d->zip)
            zip_discard(_d->zip);
        delete _d;
        throw;
    }
}

XlsxReader::~XlsxReader() {
    zip_discard(_d->zip);
    delete _d;
}

QStringList XlsxReader::sheetNames() const { return _d->names; }

// Cells are gathered until their row element ends and are then handed over together. The state
// lives outside the block callback, because a row, a cell or even its text can be spread over
// several blocks.
void XlsxReader::readSheet(int index, const RowSink &sink, const std::function<void(qint64, qint64)> &progress) {
    const QString part = _d->paths.value(index);
    QXmlStreamReader xml;
    ImportCells cells;
    qint64 row = 0, delivered = 0;
    int col = -1;
    QString type, value, inlineText;
    bool hasFormula = false, hasValue = false, inValue = false, inInline = false, inCell = false;
    bool stop = false;
    auto emitRow = [&] {
        // Rows without any kept cell are not delivered, so the sink may see gaps in the row
        // numbers.
        if (!cells.isEmpty() && ++delivered > importlimits::kMaxRows)
            tooManyRows();
        if (!cells.isEmpty() && !sink(row, cells))
            stop = true;
        cells.clear();
    };
    auto endCell = [&] {
        inCell = false;
        // Cells past the column limit are ignored, as in the CSV reader; this also bounds the
        // filling with empty cells below.
        if (col < 0 || col >= importlimits::kMaxColumns)
            return;
        ImportCell cell;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = value.trimmed().toInt(&ok);
            // For this type the value is a position in the shared strings; one outside the list is
            // refused rather than read as an empty cell.
            if (!ok || i < 0 || i >= _d->shared.size())
                notAWorkbook(tr("ແຖວ %1: ຂໍ້ຄວາມທີ່ອ້າງເຖິງບໍ່ມີ").arg(thousands(row)));
            cell.text = _d->shared.at(i);
        } else if (type == QLatin1String("inlineStr")) {
            cell.text = inlineText;
        } else if (type == QLatin1String("b")) {
            cell.text = value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == QLatin1String("e")) {
            cell.text = value;
            cell.noValue = true; // a formula that ended in an error has no value to take
        } else if (type == QLatin1String("str") || type == QLatin1String("d")) {
            cell.text = value;
        } else if (hasValue) {
            bool ok = false;
            const double v = value.trimmed().toDouble(&ok);
            if (ok) {
                // Writes the fewest digits that read back as the same double, without an exponent:
                // a stored 1.5E3 becomes 1500 and 1E-3 becomes 0.001.
                cell.text = QString::number(v, 'f', QLocale::FloatingPointShortest);
                cell.number = true;
                cell.date1904 = _d->date1904;
            } else {
                cell.text = value;
            }
        }
        // A formula stored without a result is marked, so that it can be told from an empty cell.
        // Inline strings are excepted because their text comes in an is element, not in v.
        if (hasFormula && !hasValue && type != QLatin1String("inlineStr"))
            cell.noValue = true;
        // Blank cells are not stored, so a row of merely formatted cells stays empty and is not
        // delivered.
        if (cell.text.isEmpty() && !cell.noValue)
            return;
        if (cell.text.size() > importlimits::kMaxCell)
            cellTooLong(row);
        // Keeps a cell's list index equal to its column: with only A present, D (col 3) first gets
        // two empty cells for B and C and is then appended at index 3. A column that comes late
        // replaces its empty filler.
        while (cells.size() < col)
            cells.append(ImportCell{});
        if (cells.size() == col)
            cells.append(cell);
        else
            cells[col] = cell; // a repeated reference: the last one holds
    };
    auto drain = [&] {
        while (!xml.atEnd() && !stop) {
            xml.readNext();
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                return;
            checkToken(xml, part);
            if (xml.isStartElement()) {
                const QStringView name = xml.name();
                if (name == QLatin1String("row")) {
                    const QStringView r = xml.attributes().value(QLatin1String("r"));
                    bool ok = false;
                    const qint64 n = r.toLongLong(&ok);
                    // Rows come in order: a number repeated or going back would hand over rows
                    // the limit does not see, or one row twice.
                    if (ok && n <= row)
                        notAWorkbook(tr("ເລກແຖວ %1 ມາຫຼັງແຖວ %2").arg(r.toString(), thousands(row)));
                    // A row without a number follows the one before it. The limit below applies to
                    // the number, so a short sheet that jumps to a very high row is refused too.
                    row = ok ? n : row + 1;
                    if (row > importlimits::kMaxRows)
                        tooManyRows();
                    if (row < 1)
                        notAWorkbook(tr("ເລກແຖວ %1").arg(r.toString()));
                    col = -1;
                } else if (name == QLatin1String("c")) {
                    const auto a = xml.attributes();
                    const QStringView ref = a.value(QLatin1String("r"));
                    // A cell without a reference takes the column after the previous one; col is
                    // -1 at the start of a row, so the first such cell lands in column A.
                    const int c = ref.isEmpty() ? col + 1 : columnOf(ref);
                    // The row in the reference must agree with the enclosing row element,
                    // otherwise the cell would be reported under the wrong row.
                    if (c < 0 || (!ref.isEmpty() && rowOf(ref) != row))
                        notAWorkbook(tr("ຕຳແໜ່ງຊ່ອງ %1").arg(ref.toString()));
                    col = c;
                    type = a.value(QLatin1String("t")).toString();
                    value.clear();
                    inlineText.clear();
                    hasFormula = hasValue = false;
                    inCell = true;
                } else if (inCell && name == QLatin1String("v")) {
                    inValue = true;
                    hasValue = true;
                } else if (inCell && name == QLatin1String("f")) {
                    hasFormula = true;
                } else if (inCell && name == QLatin1String("is")) {
                    inInline = true;
                } else if (inInline && name == QLatin1String("t")) {
                    inValue = true;
                }
            } else if (xml.isEndElement()) {
                const QStringView name = xml.name();
                if (name == QLatin1String("c") && inCell)
                    endCell();
                else if (name == QLatin1String("row"))
                    emitRow();
                else if (name == QLatin1String("v") || name == QLatin1String("t"))
                    inValue = false;
                else if (name == QLatin1String("is"))
                    inInline = false;
            } else if (xml.isCharacters() && inValue) {
                QString &target = inInline ? inlineText : value;
                // Appended, not assigned, because the parser may deliver one text in several
                // pieces, for instance at a block's end. The length is checked after each piece.
                target += xml.text();
                if (target.size() > importlimits::kMaxCell)
                    cellTooLong(row);
            }
        }
    };
    _d->stream(part, importlimits::kMaxPart, [&](const QByteArray &b, qint64 done, qint64 total) {
        xml.addData(b);
        drain();
        if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            notAWorkbook(part + QStringLiteral(": ") + xml.errorString());
        if (progress)
            progress(done, total);
        // Once the sink has declined further rows, this ends the unpacking of the part as well.
        return !stop;
    });
    // A stopped read leaves the document half parsed, which is no error; after a full read a
    // premature end means the sheet is cut off.
    if (!stop && xml.hasError())
        notAWorkbook(part + QStringLiteral(": ") + xml.errorString());
}
