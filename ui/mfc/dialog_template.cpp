/*
 * Turns a dialog's JSON description into a DialogTemplate. loadDialogTemplate finds the resource
 * by number and hands its bytes to parseDialogTemplate, which reads the root object and then each
 * control, using the read helpers to turn names and arrays into bits, kinds and rectangles. A
 * helper that fails writes its reason to the shared error string and the whole parse gives
 * nothing, so callers don't get a half-filled template.
 */
#include "ui/mfc/dialog_template.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace mfc {
namespace {

struct StyleName {
    const char* name;
    unsigned bit;
};

// A style can be named in a template only if it has a row here.
constexpr StyleName kStyleNames[] = {
    {"group", kGroup},
    {"tabstop", kTabStop},
    {"border", kBorder},
    {"autohscroll", kAutoHScroll},
    {"multiline", kMultiLine},
    {"readonly", kReadOnly},
    {"vscroll", kVScroll},
    {"default", kDefault},
    {"ownerdraw", kOwnerDraw},
    {"disabled", kDisabled},
    {"auto", kAuto},
    {"right", kRight},
    {"overlapped", kOverlapped},
    {"caption", kCaption},
    {"sysmenu", kSysMenu},
    {"minimizebox", kMinimizeBox},
    {"maximizebox", kMaximizeBox},
};

struct KindName {
    const char* name;
    ControlKind kind;
};

constexpr KindName kKindNames[] = {
    {"edit", ControlKind::Edit},
    {"pushbutton", ControlKind::PushButton},
    {"radiobutton", ControlKind::RadioButton},
    {"static", ControlKind::Static},
    {"groupbox", ControlKind::GroupBox},
    {"icon", ControlKind::Icon},
};

// Combines the named bits with OR, so order and duplicates don't matter: ["group", "tabstop"]
// gives 1 | 2 = 3. A missing or non-array value reads as an empty array and gives 0, while one
// unknown name fails the whole list.
bool readStyle(const QJsonValue& value, unsigned* style, QString* error)
{
    *style = 0;
    for (const QJsonValue item : value.toArray()) {
        const QString name = item.toString();
        bool known = false;
        for (const StyleName& s : kStyleNames) {
            if (name == QLatin1String(s.name)) {
                *style |= s.bit;
                known = true;
            }
        }
        if (!known) {
            *error = QStringLiteral("unknown style \"%1\"").arg(name);
            return false;
        }
    }
    return true;
}

// Exactly four entries are required, so a missing rectangle fails; an entry that isn't a whole
// number reads as 0.
bool readRect(const QJsonValue& value, QRect* rect, QString* error)
{
    const QJsonArray a = value.toArray();
    if (a.size() != 4) {
        *error = QStringLiteral("a rectangle needs x, y, width and height");
        return false;
    }
    *rect = QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
    return true;
}

// A missing kind reads as an empty name, which matches no row and fails, so each control must
// state its kind.
bool readKind(const QJsonValue& value, ControlKind* kind, QString* error)
{
    const QString name = value.toString();
    for (const KindName& k : kKindNames) {
        if (name == QLatin1String(k.name)) {
            *kind = k.kind;
            return true;
        }
    }
    *error = QStringLiteral("unknown control kind \"%1\"").arg(name);
    return false;
}

} // namespace

std::optional<DialogTemplate> parseDialogTemplate(const QByteArray& json, QString* error)
{
    QString ignored;
    // Lets the helpers write a reason without a null check when the caller passed no error string.
    QString& why = error ? *error : ignored;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        why = parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    DialogTemplate t;
    t.caption = root.value("caption").toString();
    const QJsonObject font = root.value("font").toObject();
    t.fontFace = font.value("face").toString();
    t.fontPoints = font.value("points").toInt(8);
    // The || stops at the first failure, so the reason kept is that of the first bad field.
    if (!readStyle(root.value("style"), &t.style, &why) ||
        !readRect(root.value("rect"), &t.rect, &why))
        return std::nullopt;
    for (const QJsonValue item : root.value("controls").toArray()) {
        const QJsonObject c = item.toObject();
        ControlTemplate control;
        control.id = c.value("id").toInt(-1);
        control.text = c.value("text").toString();
        if (!readKind(c.value("kind"), &control.kind, &why) ||
            !readStyle(c.value("style"), &control.style, &why) ||
            !readRect(c.value("rect"), &control.rect, &why))
            return std::nullopt;
        t.controls.push_back(control);
    }
    return t;
}

std::optional<DialogTemplate> loadDialogTemplate(int id)
{
    QFile file(QStringLiteral(":/dialog/%1").arg(id));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("dialog template %d is missing", id);
        return std::nullopt;
    }
    QString error;
    std::optional<DialogTemplate> t = parseDialogTemplate(file.readAll(), &error);
    if (!t) qWarning("dialog template %d: %s", id, qPrintable(error));
    return t;
}

} // namespace mfc
