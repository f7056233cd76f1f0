// Amounts in Lao words, as a voucher or a cheque writes them: "ສອງລ້ານຫ້າແສນກີບຖ້ວນ".
//
// Sources for the words and their order: the Lao cardinal numbers as Wiktionary lists them (0–99:
// ສູນ … ເກົ້າ, ສິບ, ສິບເອັດ, ຊາວ, ຊາວເອັດ, ສາມສິບ …), Omniglot's "Numbers in Lao" (ຮ້ອຍ, ພັນ, ແສນ,
// ລ້ານ) and Ling's "Lao numbers" (10,000 ສິບພັນ, 10^9 ໜຶ່ງຕື້, 10^12 ໜຶ່ງພັນຕື້). Where usage differs,
// these are the program's choices, the forms of financial documents:
//  - 10,000 is ສິບພັນ (ໝື່ນ is the Thai form and reads as such in Laos);
//  - 10^9 is ຕື້, as the state's budget and the banks' reports count billions of kip ("ຕື້ກີບ");
//    10^12 is ພັນຕື້;
//  - a leading one is written ("ໜຶ່ງແສນ", "ໜຶ່ງລ້ານ"), as cheques leave no digit to guess;
//  - a final one after any higher digit is ເອັດ ("ໜຶ່ງຮ້ອຍເອັດ", "ໜຶ່ງພັນເອັດ", "ໜຶ່ງລ້ານເອັດ"), as in
//    ສິບເອັດ and ຊາວເອັດ; a one counting thousands after ແສນ stays ໜຶ່ງ ("ໜຶ່ງແສນໜຶ່ງພັນ");
//  - an amount without cents ends in ຖ້ວນ ("exactly"); cents follow the unit with their own name
//    ("ສິບໂດລາຫ້າສິບເຊັນ"), and an amount of cents alone names only them.
#pragma once

#include <QString>

namespace laowords {
// The whole number 0 ≤ n < 10^15 in words ("ສູນ" for 0).
QString number(qint64 n);
// An amount of a currency (LAK, USD, THB, CNY) in words: whole units 0 ≤ whole < 10^15 and cents
// 0–99; a negative amount starts with ລົບ. Empty when whole or cents is out of range.
QString amount(qint64 whole, int cents, const QString &currency, bool negative = false);
// A stored amount in words, to the cent as the program shows it (the double's value rounded to
// two decimals). Empty for an amount beyond 10^15 or not finite.
QString amount(double value, const QString &currency);
} // namespace laowords
