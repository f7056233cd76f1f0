<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Lao texts for the Qt dialogs and menus the program shows (file dialogs, standard buttons, edit menus). -->
<TS version="2.1" language="lo_LA" sourcelanguage="en">
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>ຕົກລົງ</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;ບໍ່</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;ແມ່ນ</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ຊ່ວຍເຫຼືອ</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>ເປີດ</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>ບັນທຶກ</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>ຢຸດ</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>ນຳໃຊ້</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>ປິດ</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>ຕັ້ງຄືນ</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>ລອງໃໝ່</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>ຄືນຄ່າເດີມ</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>ຍົກເລີກ</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>ຂ້າມ</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>ບໍ່ທັງໝົດ</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>ບັນທຶກທັງໝົດ</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>ບໍ່ບັນທຶກ</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>ແມ່ນທັງໝົດ</translation>
    </message>
</context>
<context>
    <name>QGnomeTheme</name>
    <message>
        <source>&amp;OK</source>
        <translation>ຕົກລົງ</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>ບັນທຶກ</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>ປິດ</translation>
    </message>
    <message>
        <source>Close without Saving</source>
        <translation>ປິດໂດຍບໍ່ບັນທຶກ</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>ຍົກເລີກ</translation>
    </message>
</context>
<context>
    <name>QDialogButtonBox</name>
    <message>
        <source>OK</source>
        <translation>ຕົກລົງ</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>OK</source>
        <translation>ຕົກລົງ</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ຊ່ວຍເຫຼືອ</translation>
    </message>
    <message>
        <source>Show Details...</source>
        <translation>ສະແດງລາຍລະອຽດ...</translation>
    </message>
    <message>
        <source>Hide Details...</source>
        <translation>ເຊື່ອງລາຍລະອຽດ...</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>Back</source>
        <translation>ກັບຄືນ</translation>
    </message>
    <message>
        <source>File</source>
        <translation>ໄຟລ໌</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>ເປີດ</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;ເປີດ</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;ບັນທຶກ</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>ໄຟລ໌</translation>
    </message>
    <message>
        <source>File &amp;name:</source>
        <translation>ຊື່ໄຟລ໌:</translation>
    </message>
    <message>
        <source>File Folder</source>
        <translation>ໂຟນເດີ</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>ລຶບ</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>ໂຟນເດີໃໝ່</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>ໂຟນເດີ</translation>
    </message>
    <message>
        <source>Parent Directory</source>
        <translation>ໂຟນເດີແມ່</translation>
    </message>
    <message>
        <source>&amp;New Folder</source>
        <translation>ໂຟນເດີໃໝ່</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>ເອົາອອກ</translation>
    </message>
    <message>
        <source>My Computer</source>
        <translation>ຄອມພິວເຕີ</translation>
    </message>
    <message>
        <source>Look in:</source>
        <translation>ເບິ່ງໃນ:</translation>
    </message>
    <message>
        <source>Create a New Folder</source>
        <translation>ສ້າງໂຟນເດີໃໝ່</translation>
    </message>
    <message>
        <source>%1 File</source>
        <translation>ໄຟລ໌ %1</translation>
    </message>
    <message>
        <source>Files of type:</source>
        <translation>ປະເພດໄຟລ໌:</translation>
    </message>
    <message>
        <source>Find Directory</source>
        <translation>ຊອກຫາໂຟນເດີ</translation>
    </message>
    <message>
        <source>Show &amp;hidden files</source>
        <translation>ສະແດງໄຟລ໌ທີ່ເຊື່ອງໄວ້</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>ບັນທຶກເປັນ</translation>
    </message>
    <message>
        <source>%1
Directory not found.
Please verify the correct directory name was given.</source>
        <translation>%1
ບໍ່ພົບໂຟນເດີນີ້.
ກະລຸນາກວດຊື່ໂຟນເດີ.</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>ແຖບຂ້າງ</translation>
    </message>
    <message>
        <source>List View</source>
        <translation>ສະແດງເປັນລາຍການ</translation>
    </message>
    <message>
        <source>&amp;Choose</source>
        <translation>&amp;ເລືອກ</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;ລຶບ</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>ທຸກໄຟລ໌ (*)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>ທຸກໄຟລ໌ (*)</translation>
    </message>
    <message>
        <source>Directories</source>
        <translation>ໂຟນເດີ</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>&amp;ປ່ຽນຊື່</translation>
    </message>
    <message>
        <source>Could not delete directory.</source>
        <translation>ລຶບໂຟນເດີບໍ່ໄດ້.</translation>
    </message>
    <message>
        <source>Directory:</source>
        <translation>ໂຟນເດີ:</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>ບໍ່ຮູ້ຈັກ</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 ມີຢູ່ແລ້ວ.
ຕ້ອງການບັນທຶກທັບບໍ?</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>ໄປໜ້າ</translation>
    </message>
    <message>
        <source>Go forward</source>
        <translation>ໄປໜ້າ</translation>
    </message>
    <message>
        <source>Go to the parent directory</source>
        <translation>ໄປໂຟນເດີແມ່</translation>
    </message>
    <message>
        <source>Recent Places</source>
        <translation>ບ່ອນທີ່ໃຊ້ຫຼ້າສຸດ</translation>
    </message>
    <message>
        <source>Go back</source>
        <translation>ກັບຄືນ</translation>
    </message>
    <message>
        <source>Change to detail view mode</source>
        <translation>ສະແດງລາຍລະອຽດ</translation>
    </message>
    <message>
        <source>Create New Folder</source>
        <translation>ສ້າງໂຟນເດີໃໝ່</translation>
    </message>
    <message>
        <source>Detail View</source>
        <translation>ສະແດງລາຍລະອຽດ</translation>
    </message>
    <message>
        <source>%1
File not found.
Please verify the correct file name was given.</source>
        <translation>%1
ບໍ່ພົບໄຟລ໌ນີ້.
ກະລຸນາກວດຊື່ໄຟລ໌.</translation>
    </message>
    <message>
        <source>Change to list view mode</source>
        <translation>ສະແດງເປັນລາຍການ</translation>
    </message>
    <message>
        <source>Are you sure you want to delete '%1'?</source>
        <translation>ຕ້ອງການລຶບ '%1' ແທ້ບໍ?</translation>
    </message>
    <message>
        <source>List of places and bookmarks</source>
        <translation>ບ່ອນເກັບ ແລະ ບຸກມາກ</translation>
    </message>
</context>
<context>
    <name>QFileSystemModel</name>
    <message>
        <source>Kind</source>
        <translation>ປະເພດ</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>ຊື່</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>ຂະໜາດ</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>ປະເພດ</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 TB</source>
        <translation>%1 TB</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 ໄບຕ໌</translation>
    </message>
    <message>
        <source>My Computer</source>
        <translation>ຄອມພິວເຕີ</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>ຄອມພິວເຕີ</translation>
    </message>
    <message>
        <source>Invalid filename</source>
        <translation>ຊື່ໄຟລ໌ບໍ່ຖືກຕ້ອງ</translation>
    </message>
    <message>
        <source>%1 byte(s)</source>
        <translation>%1 ໄບຕ໌</translation>
    </message>
    <message>
        <source>Date Modified</source>
        <translation>ວັນທີແກ້ໄຂ</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Cu&amp;t</source>
        <translation>ຕັດ</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>ສຳເນົາ</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>ເຮັດຄືນ</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>ຍົກເລີກການແກ້</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>ວາງ</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>ລຶບ</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>ເລືອກທັງໝົດ</translation>
    </message>
</context>
<context>
    <name>QWidgetTextControl</name>
    <message>
        <source>Cu&amp;t</source>
        <translation>ຕັດ</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>ສຳເນົາ</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>ເຮັດຄືນ</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>ຍົກເລີກການແກ້</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>ວາງ</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>ລຶບ</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>ເລືອກທັງໝົດ</translation>
    </message>
    <message>
        <source>Copy &amp;Link Location</source>
        <translation>ສຳເນົາລິ້ງ</translation>
    </message>
</context>
<context>
    <name>QAbstractSpinBox</name>
    <message>
        <source>Step &amp;down</source>
        <translation>ຫຼຸດລົງ</translation>
    </message>
    <message>
        <source>&amp;Step up</source>
        <translation>ເພີ່ມຂຶ້ນ</translation>
    </message>
    <message>
        <source>&amp;Select All</source>
        <translation>ເລືອກທັງໝົດ</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <translation>ໂຟນເດີ</translation>
    </message>
    <message>
        <source>File</source>
        <translation>ໄຟລ໌</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>ໄດຣ໌</translation>
    </message>
    <message>
        <source>%1 File</source>
        <translation>ໄຟລ໌ %1</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation>ທາງລັດ</translation>
    </message>
    <message>
        <source>Alias</source>
        <translation>ທາງລັດ</translation>
    </message>
    <message>
        <source>File Folder</source>
        <translation>ໂຟນເດີ</translation>
    </message>
</context>
</TS>
