/* Resource identifiers of the language libraries (pelvorENU.dll, pelvorDEU.dll, pelvorLOC.dll).
 *
 * Included by the .rc files and by C++ code, so it holds plain #defines only.
 * Every string is a printf format; the comment after each id names the arguments the caller passes,
 * in order: s = text (char*), d = int, f = double, "-" = none. Texts marked "plain" are put on
 * screen as they are and must not be passed through a formatter.
 */
#ifndef TALVO_RESOURCE_IDS_H
#define TALVO_RESOURCE_IDS_H

/* ---- Identity and captions ------------------------------------------------------------------ */
#define IDS_MANUFACTURER            2   /* - TW_IDENTITY.Manufacturer (at most 32 characters) */
#define IDS_PRODUCT_FAMILY          3   /* - TW_IDENTITY.ProductFamily (at most 32 characters) */
#define IDS_PRODUCT_CAPTION         4   /* - message box caption, default unit name, unit mutex prefix;
                                               the same in every language */
#define IDS_ABOUT_NOTICE            5   /* - about box notice */
#define IDS_MODEL_UNKNOWN           6   /* - model name while the scanner's attributes are unknown */

/* ---- Progress indicator texts --------------------------------------------------------------- */
#define IDS_TRANSFERRING_PAGE       7   /* d d: page index, pages received so far */
#define IDS_STATUS_SENDING_JOB      8   /* - */
#define IDS_STATUS_JOB_HELD         9   /* - */
#define IDS_STATUS_PAGES_RECEIVED   10  /* d: pages received so far */
#define IDS_STATUS_WAITING          11  /* - */
#define IDS_STATUS_JOB_COMPLETED    12  /* - */
#define IDS_STATUS_JOB_CANCELLED    13  /* - */
#define IDS_STATUS_JOB_UNKNOWN      14  /* - */

/* ---- Main scan dialog: units, list items, button texts -------------------------------------- */
#define IDS_UNIT_INCHES             16  /* - */
#define IDS_UNIT_CENTIMETERS        17  /* - (IDS_UNIT_INCHES + 1) */
#define IDS_SIDES_SIMPLEX           22  /* - */
#define IDS_SIDES_DUPLEX            23  /* - */
#define IDS_SIDES_DUPLEX_HEAD_TO_TOE 24 /* - */
#define IDS_DOCTYPE_MIXED           25  /* - document type 0 */
#define IDS_DOCTYPE_TEXT            26  /* - document type 1 */
#define IDS_DOCTYPE_PHOTO           27  /* - document type 2 */
#define IDS_RESOLUTION_ITEM         28  /* d: dots per inch; the item text starts with the number */
#define IDS_PIXEL_COLOR             33  /* - */
#define IDS_PIXEL_GRAY              34  /* - */
#define IDS_PIXEL_BW                35  /* - */
#define IDS_PIXEL_AUTO              36  /* - */
#define IDS_BUTTON_ACCEPT           39  /* - OK button in the settings-only mode */
#define IDS_BUTTON_CANCEL           40  /* - Cancel button in the settings-only mode */
#define IDS_BUTTON_SCAN             41  /* - */
#define IDS_BUTTON_CLOSE            42  /* - */

/* ---- Device attribute lines of the about box ------------------------------------------------ */
#define IDS_INFO_SERVICE_ID         43  /* s */
#define IDS_INFO_VERSION            44  /* s */
#define IDS_INFO_JOB_FORMAT_VERSION 45  /* s */
#define IDS_INFO_COLOR_MODES        46  /* s */
#define IDS_INFO_MODEL              47  /* s */
#define IDS_INFO_FILE_FORMATS       48  /* s */
#define IDS_INFO_RESOLUTIONS        49  /* s */
#define IDS_INFO_DUPLEX             50  /* s */
#define IDS_INFO_VENDOR             51  /* s */
#define IDS_INFO_ADDRESS            52  /* s */

#define IDS_FTP_PORT_HINT           53  /* d: the default FTP port */

/* Custom paper sizes the scanner cannot take (main scan dialog); texts in dialog_texts.h. */
#define IDS_ERR_WIDTH_TOO_SMALL     54  /* f: smallest width */
#define IDS_ERR_HEIGHT_TOO_SMALL    55  /* f: smallest height */

#define IDS_PAPERMODE_AUTO          63  /* - paper mode list item 0 */
#define IDS_PAPERMODE_FIXED         64  /* - paper mode list item 1 (a paper size is chosen) */
#define IDS_PAPERMODE_MIXED         65  /* - paper mode list item 2 */
#define IDS_SOURCE_AUTO             66  /* - */
#define IDS_SOURCE_FEEDER           67  /* - */
#define IDS_SOURCE_PLATEN           68  /* - */
#define IDS_ROTATE_270              70  /* - rotation list item 0 */
#define IDS_ROTATE_NONE             71  /* - rotation list item 1 */
#define IDS_DELIVERY_SHARED_FOLDER  72  /* - */
#define IDS_DELIVERY_FTP            73  /* - */

/* Paper names: IDS_PAPER_BASE + TWSS_ code (TWSS_NONE is the custom size). Plain texts. */
#define IDS_PAPER_BASE              100
#define IDS_PAPER_LAST              129

/* Scale presets of the main dialog, plain texts that begin with the percentage ("70% ...").
 * The dialog offers every existing id of one range: US paper locales, then the others. */
#define IDS_SCALE_US_FIRST          150
#define IDS_SCALE_US_LAST           170
#define IDS_SCALE_METRIC_FIRST      180
#define IDS_SCALE_METRIC_LAST       199

/* ---- Messages ------------------------------------------------------------------------------- */
#define IDS_ERR_NETWORK_START       200 /* - */
#define IDS_ERR_SCANNER_NOT_READY   202 /* - */
#define IDS_ERR_SCALE_RANGE         203 /* - */
#define IDS_ASK_SAVE_ANYWAY         204 /* - appended to a failed connection test's message */
#define IDS_ERR_WIDTH_TOO_LARGE     205 /* f: largest width */
#define IDS_ERR_HEIGHT_TOO_LARGE    206 /* f: largest height */
#define IDS_ERR_ADDRESS_EMPTY       207 /* - */
#define IDS_ERR_PORT_RANGE          208 /* - */
#define IDS_ERR_FOLDER_EMPTY        209 /* - */
#define IDS_ERR_DEVICE_OFFLINE      210 /* s: product caption */
#define IDS_TEST_SUCCEEDED          211 /* s s s d: vendor, device name, address, port */
#define IDS_ERR_NO_IMAGE            212 /* - */
#define IDS_ERR_IMAGE_WRITE         213 /* - */
#define IDS_ERR_UNIT_BUSY           214 /* - */
#define IDS_ERR_SCAN_FAILED         215 /* s: error text */
#define IDS_ERR_RECEIVER_START      216 /* s: error text */
#define IDS_ASK_REMOVE_UNIT         217 /* s: unit name */
#define IDS_ASK_CREATE_FOLDER       218 /* s: folder */
#define IDS_ERR_CREATE_FOLDER       219 /* s: folder */
#define IDS_ERR_NO_PING_REPLY       220 /* s: network address */
#define IDS_ERR_WEB_SERVICE         221 /* s: error text, may be empty */
#define IDS_ERR_JOB_STATUS          222 /* s: error text */
#define IDS_ERR_JOB_STATUS_UNKNOWN  223 /* s: status word */
#define IDS_ERR_MOVE_FILE           225 /* d s s: system error code, from path, to path */
#define IDS_NO_SHARED_FOLDERS       226 /* - */
#define IDS_ERR_FTP_PORT_RANGE      227 /* - */
#define IDS_ERR_FTP_PORT_IN_USE     228 /* d: port */
#define IDS_ERR_EMPTY_ANSWER        229 /* s: network address */
#define IDS_ERR_FTP_LISTEN          230 /* d: socket error code */
#define IDS_ERR_FTP_ACCOUNT         231 /* - */
#define IDS_ERR_ICMPV6              232 /* - */
#define IDS_ERR_TEMPLATE_MISSING    233 /* s: file name */
#define IDS_ASK_FEEDER_EMPTY        234 /* - plain (OK/Cancel box straight from the resource) */
#define IDS_ASK_FEEDER_LOADED       235 /* - plain (OK/Cancel box straight from the resource) */
#define IDS_ERR_CANCEL_JOB          236 /* s: error text */
#define IDS_ERR_JOB_CANCELLED_AT_SCANNER 237 /* - */
#define IDS_ERR_CREDENTIAL_PROTECT  238 /* - a user name or password cannot be stored protected */
#define IDS_ERR_PAGE_LOST           239 /* d: page number */
#define IDS_ERR_SCANNER_SILENT      240 /* d: seconds */
#define IDS_ERR_PAGE_UNREADABLE     241 /* d s: page number, file */
#define IDS_ERR_JOB_STALLED         242 /* d: seconds */
#define IDS_ERR_JOB_ID_REFUSED      243 /* - */
#define IDS_ERR_UNREADABLE_ANSWER   244 /* s: network address */
#define IDS_ERR_PAGE_TOO_LARGE      245 /* d s: page number, file */
#define IDS_ERR_PAGE_NOT_IMAGE      246 /* d s: page number, file */
#define IDS_ERR_PAGE_NO_MEMORY      247 /* d: page number */
#define IDS_NO_SOURCE_MANAGER_64    248 /* - unit list: no TWAINDSM.DLL for 64-bit applications */
#define IDS_NO_SOURCE_MANAGER_32    249 /* - unit list: neither TWAINDSM.DLL nor TWAIN_32.DLL for 32-bit ones */
#define IDS_ERR_FOLDER_NOT_FULL_PATH 252 /* s: folder as typed */
#define IDS_VALUE_YES               253 /* - a scanner's "true" in the about box */
#define IDS_VALUE_NO                254 /* - a scanner's "false" in the about box */

/* ---- Dialog templates ----------------------------------------------------------------------- */
#define IDD_ABOUT                   1001
#define IDD_PROGRESS                1002
#define IDD_UNIT_SETTINGS           1008
#define IDD_UNIT_LIST               1009
#define IDD_MAIN_SCAN               1010
#define IDD_SHARED_FOLDER           1037
#define IDD_FTP_SETTINGS            1038

/* ---- Icons ---------------------------------------------------------------------------------- */
#define IDI_PIXEL_GRAY              1030
#define IDI_PIXEL_BW                1031
#define IDI_PIXEL_COLOR             1032
#define IDI_ROTATE_270              1034
#define IDI_ROTATE_NONE             1035 /* IDI_ROTATE_270 + rotation list item */
#define IDI_PIXEL_AUTO              1036
#define IDI_FEED_SHORT_EDGE         1038
#define IDI_FEED_LONG_EDGE          1039 /* IDI_FEED_SHORT_EDGE + 1 */
#define IDI_SIMPLEX                 1040
#define IDI_DUPLEX_HEAD_TO_TOE      1041
#define IDI_DUPLEX                  1042
#define IDI_CONFIGURATION           1045
#define IDI_DOCTYPE_TEXT            1046
#define IDI_DOCTYPE_MIXED           1047
#define IDI_DOCTYPE_PHOTO           1048
#define IDI_APPLICATION_ICON        1050
#define IDI_SOURCE_FEEDER           1052
#define IDI_SOURCE_PLATEN           1053

/* ---- Controls ------------------------------------------------------------------------------- */
#ifndef IDC_STATIC
#define IDC_STATIC                  (-1)
#endif

/* About box (IDD_ABOUT). Statics inside the panel are drawn transparently on white. */
#define IDC_ABOUT_VERSION           1000
#define IDC_ABOUT_PRODUCT           1001
#define IDC_ABOUT_NOTICE            1002
#define IDC_ABOUT_DEVICE_INFO       1029
#define IDC_ABOUT_PANEL             1120 /* hidden marker: the dialog paints the white panel here */

/* Progress indicator (IDD_PROGRESS); Cancel is IDCANCEL. */
#define IDC_PROGRESS_BAR            1004
#define IDC_PROGRESS_TEXT           1005

/* Unit settings (IDD_UNIT_SETTINGS); OK and Cancel are IDOK and IDCANCEL. */
#define IDC_UNIT_TEST               3
#define IDC_UNIT_ADDRESS            1020
#define IDC_UNIT_PORT               1025
#define IDC_UNIT_PASSWORD           1026
#define IDC_UNIT_NAME               1027
#define IDC_UNIT_NOTICE             1062
#define IDC_UNIT_RETAIN_FILES       1086
#define IDC_UNIT_DETAILED_LOG       1087
#define IDC_UNIT_DIAG_HEADING       1088
#define IDC_UNIT_USER               1093
#define IDC_UNIT_PANEL              1125 /* hidden marker: white panel of the connection fields */
#define IDC_UNIT_DIAG_PANEL         1126 /* hidden marker: the diagnostics panel right of the normal width */

/* Unit list (IDD_UNIT_LIST). */
#define IDC_UNITS_REMOVE            3
#define IDC_UNITS_ADD               4
#define IDC_UNITS_DELIVERY_SETTINGS 5
#define IDC_UNITS_DELIVERY          1094
#define IDC_UNITS_LIST              1103 /* tab stops at 4 and 136 dialog units */
#define IDC_UNITS_PROPERTIES        1104
#define IDC_UNITS_DSM_NOTICE        1105 /* empty unless no TWAIN source manager is installed */

/* Shared-folder settings (IDD_SHARED_FOLDER). */
#define IDC_SMB_FOLDER              1021
#define IDC_SMB_USER                1022
#define IDC_SMB_PASSWORD            1023
#define IDC_SMB_SHARES              1063

/* FTP settings (IDD_FTP_SETTINGS). */
#define IDC_FTP_PORT                1124
#define IDC_FTP_HINT                1130

/* Main scan dialog (IDD_MAIN_SCAN); IDOK scans (or accepts), IDCANCEL closes. */
#define IDC_MAIN_ABOUT              3
#define IDC_MAIN_PIXELTYPE          1030
#define IDC_MAIN_SIDES              1031
#define IDC_MAIN_DOCTYPE            1032
#define IDC_MAIN_BRIGHTNESS         1033
#define IDC_MAIN_SHARPNESS          1034
#define IDC_MAIN_CONTRAST           1037
#define IDC_MAIN_SATURATION         1038
#define IDC_MAIN_BACKGROUND_ELIM    1039 /* hidden until the scanner supports it */
#define IDC_MAIN_AUTO_SHARPNESS     1040
#define IDC_MAIN_AUTO_SATURATION    1041
#define IDC_MAIN_AUTO_CONTRAST      1042
#define IDC_MAIN_AUTO_BRIGHTNESS    1043
#define IDC_MAIN_ROTATION           1045
#define IDC_MAIN_PAPERMODE          1046
#define IDC_MAIN_PAPERSIZE          1047 /* owner-drawn (fixed) with strings */
#define IDC_MAIN_PAPERSOURCE        1048
#define IDC_MAIN_RESOLUTION         1049
#define IDC_MAIN_SCALE              1050 /* editable */
#define IDC_MAIN_SIDES_LABEL        1061
#define IDC_MAIN_SHARPNESS_LABEL    1064
#define IDC_MAIN_SATURATION_LABEL   1065
#define IDC_MAIN_PIXELTYPE_LABEL    1066
#define IDC_MAIN_DOCTYPE_LABEL      1067
#define IDC_MAIN_RESOLUTION_LABEL   1068
#define IDC_MAIN_PAPERSOURCE_LABEL  1069
#define IDC_MAIN_PAPERSIZE_LABEL    1078
#define IDC_MAIN_SCALE_BAR          1079
#define IDC_MAIN_WIDTH              1080
#define IDC_MAIN_WIDTH_LABEL        1081
#define IDC_MAIN_HEIGHT             1082
#define IDC_MAIN_HEIGHT_LABEL       1083
#define IDC_MAIN_SIZE_UNITS         1084
#define IDC_MAIN_CUSTOM_SIZE_LABEL  1085
#define IDC_MAIN_PANEL              1120 /* hidden marker: the dialog paints the white panel here */
#define IDC_MAIN_ROTATION_ICON      1121
#define IDC_MAIN_PIXELTYPE_ICON     1122
#define IDC_MAIN_ORIENTATION_ICON   1123
#define IDC_MAIN_SIDES_ICON         1124
#define IDC_MAIN_DOCTYPE_ICON       1125
#define IDC_MAIN_ROTATION_LABEL     1126
#define IDC_MAIN_PAPERSOURCE_ICON   1127
#define IDC_MAIN_BLEEDTHRU          1131 /* hidden until the scanner supports it */

#endif /* TALVO_RESOURCE_IDS_H */
