/*
 * A count spin box that applies typed values only once they are committed, and reads text that is
 * not a number as 0.
 */
#include "CountEdit.h"

namespace iqo {

TCountEdit::TCountEdit(QWidget* parent) : QSpinBox(parent) { setKeyboardTracking(false); }

void TCountEdit::fixup(QString& input) const {
    bool number = false;
    input.trimmed().toInt(&number);
    if (!number) input = QStringLiteral("0");
}

}  // namespace iqo
