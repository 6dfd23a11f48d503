#pragma once
// A dialog template as data: the window's style, caption, font and rectangle, and its controls
// in template order (which is the tab order). Read from the resource "dialog/<id>", a JSON file.

#include <QRect>
#include <QString>
#include <optional>
#include <vector>

namespace mfc {

// Style bits of a dialog window or a control, named as in the template files.
enum Style : unsigned {
    kGroup = 1u << 0,       // starts a group: a radio group runs to the next control that has it
    kTabStop = 1u << 1,     // Tab stops here
    kBorder = 1u << 2,      // an edit field's frame
    kAutoHScroll = 1u << 3, // multi-line edit: long lines scroll sideways instead of wrapping
    kMultiLine = 1u << 4,
    kReadOnly = 1u << 5,
    kVScroll = 1u << 6, // vertical scroll bar
    kDefault = 1u << 7, // the default push button
    kOwnerDraw = 1u << 8,
    kDisabled = 1u << 9,
    kAuto = 1u << 10,  // a radio button that checks itself when clicked
    kRight = 1u << 11, // a static text aligned to the right (else to the left)
    // window styles
    kOverlapped = 1u << 16, // a top-level window
    kCaption = 1u << 17,
    kSysMenu = 1u << 18,
    kMinimizeBox = 1u << 19,
    kMaximizeBox = 1u << 20,
};

enum class ControlKind { Edit, PushButton, RadioButton, Static, GroupBox, Icon };

struct ControlTemplate {
    int id = -1; // -1 for controls the program never asks for
    ControlKind kind = ControlKind::Static;
    QString text; // caption; for an icon, the id of its icon group
    unsigned style = 0;
    QRect rect; // dialog units
};

struct DialogTemplate {
    unsigned style = 0;
    QString caption;
    QString fontFace;
    int fontPoints = 8;
    QRect rect; // dialog units
    std::vector<ControlTemplate> controls;
};

// The template with this id from the program's resources; nothing when it is missing or malformed.
std::optional<DialogTemplate> loadDialogTemplate(int id);

// Parses a template file's text; nothing (and the reason in *error) when malformed.
std::optional<DialogTemplate> parseDialogTemplate(const QByteArray& json, QString* error = nullptr);

} // namespace mfc
