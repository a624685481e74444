#pragma once
// What the dialog tests share: scripted answers to DoModal, a private data folder, and the check that a
// dialog fits its texts.
#include "dialogs/ui/ScoreDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace bvtest {

// Answers every dialog's DoModal with `script` while it lives.
class ScriptedDialogs {
public:
    explicit ScriptedDialogs(CScoreDialog::Script script) { CScoreDialog::SetScript(std::move(script)); }
    ~ScriptedDialogs() { CScoreDialog::SetScript({}); }
};

// Points the user's data home at a temporary folder.
class UserDataHome {
public:
    UserDataHome() : saved_(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir_.path().toUtf8()); }
    ~UserDataHome() { qputenv("XDG_DATA_HOME", saved_); }
    UserDataHome(const UserDataHome&) = delete;
    UserDataHome& operator=(const UserDataHome&) = delete;
    // A side file of the program's data folder.
    void Write(const QByteArray& bytes, const char* name = "expressions.dat") const {
        QDir().mkpath(dir_.path() + "/brevisto");
        QFile f(dir_.path() + "/brevisto/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::string Path(const char* name) const { return (dir_.path() + "/brevisto/" + name).toStdString(); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

// Every label, button and check box of the dialog is as wide as its text needs, at the default font and
// with the font half as large again (150 % scaling); the dialog draws offscreen at that size.
inline void ExpectTextsFit(CScoreDialog& dialog, const char* name) {
    const QFont base = dialog.font();
    for (double scale : {1.0, 1.5}) {
        QFont font = base;
        font.setPointSizeF(base.pointSizeF() * scale);
        dialog.setFont(font);
        dialog.OnInitDialog();
        dialog.adjustSize();
        dialog.show();
        QApplication::processEvents();
        for (QWidget* child : dialog.findChildren<QWidget*>()) {
            if (!child->isVisible() ||
                !(qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child)))
                continue;
            if (auto* label = qobject_cast<QLabel*>(child); label && label->wordWrap())
                continue;
            // The spin arrows have no text to fit.
            if (auto* button = qobject_cast<QAbstractButton*>(child); button && button->text().isEmpty())
                continue;
            EXPECT_GE(child->width(), child->minimumSizeHint().width())
                << name << " at " << scale << ": " << child->metaObject()->className() << " "
                << (qobject_cast<QLabel*>(child)
                        ? qobject_cast<QLabel*>(child)->text().toStdString()
                        : qobject_cast<QAbstractButton*>(child)->text().toStdString());
        }
        const QImage shot = dialog.grab().toImage();
        EXPECT_FALSE(shot.isNull()) << name;
        EXPECT_GE(shot.width(), dialog.minimumSizeHint().width()) << name;
        dialog.hide();
    }
}

} // namespace bvtest
