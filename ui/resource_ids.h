#pragma once
// Ids of the program's dialog templates and controls, as the templates in resources/ give them.

enum : int {
    IDD_ABOUTBOX = 100,
    IDD_MAIN_DIALOG = 101,

    IDC_LINE_WIDTH = 1000,
    IDC_VARIABLE = 1005,
    IDC_FIXED = 1006,
    IDC_CONVERT = 1008,
    IDC_INPUT_PATH = 1009,
    IDC_BROWSE_INPUT = 1010,
    IDC_OUTPUT_PATH = 1011,
    IDC_BROWSE_OUTPUT = 1012,
    IDC_FORMAT = 1013,
    IDC_GB = 1014,
    IDC_HZ = 1015,
    IDC_LABEL = 1019,
    IDC_ABOUT = 1020,
    IDC_HELP_TEXT = 1024,
};
