// Resource identifiers and the string table, shared by the resource script
// and the backends that have no resources.
#pragma once

#define IDR_MAINFRAME 128
#define IDS_APP_TITLE 57344
#define ID_HELP_ITEM 65535

#define TEXT_MAINFRAME "Wendrake\n\nWendrake\n\n\nWendrake.Document\nWendrake Document"
#define TEXT_APP_TITLE "Wendrake"
