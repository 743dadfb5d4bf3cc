/* Control ids of the launcher's dialog, shared by droprun.rc and the C++ code (hence plain
   defines: the resource compiler reads this file through the C preprocessor). */
#ifndef OST_DROPRUN_RESOURCE_IDS_H
#define OST_DROPRUN_RESOURCE_IDS_H

#define IDC_ENTRY_SELECTOR 128
#define IDC_BROWSE 129
#define IDC_FILE 130
#define IDC_RUN 131
/* The eight entry fields, in list file order: four command lines, working directory, hide
   window, no wait, tail filter. */
#define IDC_FIRST_FIELD 132
#define IDC_LAST_FIELD 139
/* The labels and the help text. They need no id to work; these let a test find them. */
#define IDC_LABEL_COMMAND 140
#define IDC_LABEL_DIRECTORY 141
#define IDC_LABEL_HIDE 142
#define IDC_LABEL_NO_WAIT 143
#define IDC_LABEL_FILTER 144
#define IDC_HELP_TEXT 145

#endif
