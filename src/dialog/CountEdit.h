#pragma once

#include <QSpinBox>

namespace iqo {

// The spin edit of a count: a typed value applies when the field is left, Enter is pressed or
// the program interprets the text (OK does), not on each keystroke, so that typing 13 over 3
// never passes through 1; and a text that is not a number counts as 0 rather than falling back
// to the value before.
class TCountEdit : public QSpinBox {
public:
    explicit TCountEdit(QWidget* parent);

protected:
    void fixup(QString& input) const override;
};

}  // namespace iqo
