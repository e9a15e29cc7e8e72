// SafetyPanel: the group "Bezpečnost" of the service window: the safety values of one power
// module as ten edits, "Vpravo" and the I/O pin mode, with the bindings between the combined
// bit edits and their single-bit edits. GUI thread only.
#pragma once

#include <QGroupBox>

#include <array>
#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace zelvanor {

class SafetyPanel : public QGroupBox {
    Q_OBJECT
public:
    using Words = std::array<std::int16_t, 6>;

    explicit SafetyPanel(QWidget *parent = nullptr);

    // Shows a set; the bindings run as for typing, so changed() follows.
    void ShowValues(const Words &words);
    // What a room unit's selection shows: every edit "0", "Vpravo" unchecked, the I/O pin
    // mode kept.
    void ShowZeros();
    // The set as the controls show it; a text that is not a number counts as 0.
    Words Values() const;

    QLineEdit *SwitchesEdit() const { return switches_; }
    QLineEdit *SwitchBitEdit(int bit) const { return switchBits_[bit]; }
    QLineEdit *ServoEdit() const { return servo_; }
    QLineEdit *IoEdit() const { return io_; }
    QLineEdit *OutputsEdit() const { return outputs_; }
    QLineEdit *OutputBitEdit(int bit) const { return outputBits_[bit]; }
    QCheckBox *RightCheckBox() const { return right_; }
    QButtonGroup *IoModeGroup() const { return ioMode_; }

signals:
    // Any control changed: the window stores the whole set.
    void changed();

private:
    void combinedChanged(QLineEdit *combined, const std::array<QLineEdit *, 3> &bits);
    void bitChanged(QLineEdit *combined, QLineEdit *bit, int index);

    QLineEdit *switches_ = nullptr;
    std::array<QLineEdit *, 3> switchBits_{};
    QLineEdit *servo_ = nullptr;
    QLineEdit *io_ = nullptr;
    QLineEdit *outputs_ = nullptr;
    std::array<QLineEdit *, 3> outputBits_{};
    QCheckBox *right_ = nullptr;
    QButtonGroup *ioMode_ = nullptr;
};

} // namespace zelvanor
