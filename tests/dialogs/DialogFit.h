#pragma once
// Whether a dialog's texts fit its controls at the default font and at 150 %.
#include "dialogs/ui/ScoreDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace bvtest {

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
