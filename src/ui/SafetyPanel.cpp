/*
 * Holds one power module's six safety words as edits, a "Vpravo" check box and a four-way I/O pin
 * mode, and keeps each combined bit edit and its three single-bit edits showing the same value.
 * ShowValues fills the controls from a set and Values reads them back in the same order: switches,
 * servo, I/O, outputs, right, mode. Every change, whether typed or set by code, runs through the
 * text-changed bindings and ends in changed(). Because the two binding handlers set each other's
 * edits, they write only when the text really differs, which lets the cascade stop.
 */
#include "ui/SafetyPanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zelvanor {

namespace {

// Reads an edit as a decimal integer after trimming; an empty or non-numeric text gives 0, so
// Values() and the bindings never fail on bad input.
int number(const QLineEdit *edit)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Writing only when the text differs stops the combined and single-bit handlers from re-triggering
// each other without end.
void setIfDifferent(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// Every edit starts as "0", so a fresh panel reads as an all-zero set before ShowValues runs.
QLineEdit *makeEdit(const char *name, int width, QWidget *parent)
{
    auto *edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFixedWidth(width);
    return edit;
}

} // namespace

SafetyPanel::SafetyPanel(QWidget *parent) : QGroupBox(QStringLiteral("Bezpečnost"), parent)
{
    setObjectName(QStringLiteral("SafetyGroupBox"));
    auto *grid = new QGridLayout(this);
    switches_ = makeEdit("SSafetyEdit", 40, this);
    outputs_ = makeEdit("DoSafetyEdit", 40, this);
    servo_ = makeEdit("ServoSafetyEdit", 60, this);
    io_ = makeEdit("IoSafetyEdit", 60, this);
    const char *switchNames[] = {"S1SafetyEdit", "S2SafetyEdit", "S3SafetyEdit"};
    const char *outputNames[] = {"Do1SafetyEdit", "Do2SafetyEdit", "Do3SafetyEdit"};
    // The three bit edits of each row are made in bit order, so index b of switchBits_ and
    // outputBits_ is bit b of the combined value.
    for (int b = 0; b < 3; ++b) {
        switchBits_[b] = makeEdit(switchNames[b], 24, this);
        outputBits_[b] = makeEdit(outputNames[b], 24, this);
    }
    grid->addWidget(new QLabel(QStringLiteral("Spínače"), this), 0, 0);
    grid->addWidget(switches_, 0, 1);
    for (int b = 0; b < 3; ++b)
        grid->addWidget(switchBits_[b], 0, 2 + b);
    grid->addWidget(new QLabel(QStringLiteral("Dig. výstupy"), this), 1, 0);
    grid->addWidget(outputs_, 1, 1);
    for (int b = 0; b < 3; ++b)
        grid->addWidget(outputBits_[b], 1, 2 + b);
    grid->addWidget(new QLabel(QStringLiteral("Servo"), this), 2, 0);
    grid->addWidget(servo_, 2, 1, 1, 2);
    right_ = new QCheckBox(QStringLiteral("Vpravo"), this);
    right_->setObjectName(QStringLiteral("Servo0RightCheckBox"));
    grid->addWidget(right_, 2, 3, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("I/O"), this), 3, 0);
    grid->addWidget(io_, 3, 1, 1, 2);

    auto *pin = new QGroupBox(QStringLiteral("I/O pin"), this);
    pin->setObjectName(QStringLiteral("IoRadioGroup"));
    auto *pinLayout = new QVBoxLayout(pin);
    // Button ids 0 to 3 are the mode values stored in word 5, so checkedId() and button(id) map
    // straight to the stored number.
    ioMode_ = new QButtonGroup(this);
    const char *modes[] = {"DI", "DO", "AI 5V", "AI 10V"};
    for (int m = 0; m < 4; ++m) {
        auto *button = new QRadioButton(QLatin1String(modes[m]), pin);
        pinLayout->addWidget(button);
        ioMode_->addButton(button, m);
    }
    ioMode_->button(0)->setChecked(true);
    grid->addWidget(pin, 0, 5, 4, 1);

    // Typing "5" in the switches edit sets its bits to 1, 0, 1; each bit's handler then finds bit
    // b already set, so the combined edit is left alone and the cascade ends, though changed() is
    // emitted several times along the way.
    connect(switches_, &QLineEdit::textChanged, this, [this] { combinedChanged(switches_, switchBits_); });
    connect(outputs_, &QLineEdit::textChanged, this, [this] { combinedChanged(outputs_, outputBits_); });
    for (int b = 0; b < 3; ++b) {
        connect(switchBits_[b], &QLineEdit::textChanged, this, [this, b] { bitChanged(switches_, switchBits_[b], b); });
        connect(outputBits_[b], &QLineEdit::textChanged, this, [this, b] { bitChanged(outputs_, outputBits_[b], b); });
    }
    // Servo, I/O, "Vpravo" and the mode have no bindings and report their changes directly.
    connect(servo_, &QLineEdit::textChanged, this, &SafetyPanel::changed);
    connect(io_, &QLineEdit::textChanged, this, &SafetyPanel::changed);
    connect(right_, &QCheckBox::clicked, this, &SafetyPanel::changed);
    connect(ioMode_, &QButtonGroup::idClicked, this, &SafetyPanel::changed);
}

// The combined edit keeps three bits and shows them in the single-bit edits.
void SafetyPanel::combinedChanged(QLineEdit *combined, const std::array<QLineEdit *, 3> &bits)
{
    // Only the low three bits are kept: typing 13 leaves 13 & 7 = 5 and rewrites the edit to "5".
    const int v = number(combined) & 7;
    setIfDifferent(combined, QString::number(v));
    for (int b = 0; b < 3; ++b)
        setIfDifferent(bits[b], QString::number((v >> b) & 1));
    emit changed();
}

// A single-bit edit holds 0 or 1 and sets its bit of the combined edit.
void SafetyPanel::bitChanged(QLineEdit *combined, QLineEdit *bit, int index)
{
    // Any non-zero text, such as "7", becomes "1"; a text that is not a number becomes "0".
    const int v = number(bit) != 0 ? 1 : 0;
    setIfDifferent(bit, QString::number(v));
    int all = number(combined);
    if (v)
        all |= 1 << index;
    else
        all &= 0xFF & ~(1 << index);
    setIfDifferent(combined, QString::number(all));
    emit changed();
}

void SafetyPanel::ShowValues(const Words &words)
{
    // Setting the combined edits runs combinedChanged, which fills in the single-bit edits as
    // well.
    switches_->setText(QString::number(words[0]));
    servo_->setText(QString::number(words[1]));
    io_->setText(QString::number(words[2]));
    outputs_->setText(QString::number(words[3]));
    right_->setChecked(words[4] != 0);
    // A mode number with no button leaves the current mode checked.
    if (QAbstractButton *mode = ioMode_->button(words[5]))
        mode->setChecked(true);
    emit changed();
}

void SafetyPanel::ShowZeros()
{
    // The bit edits are zeroed one by one because setIfDifferent skips a combined edit that
    // already reads "0".
    for (QLineEdit *edit : {switches_, servo_, io_, outputs_})
        edit->setText(QStringLiteral("0"));
    for (int b = 0; b < 3; ++b) {
        switchBits_[b]->setText(QStringLiteral("0"));
        outputBits_[b]->setText(QStringLiteral("0"));
    }
    right_->setChecked(false);
    emit changed();
}

SafetyPanel::Words SafetyPanel::Values() const
{
    // With no button checked, checkedId() is -1, which is stored as mode 0.
    const int mode = ioMode_->checkedId();
    return {static_cast<std::int16_t>(number(switches_)),
            static_cast<std::int16_t>(number(servo_)),
            static_cast<std::int16_t>(number(io_)),
            static_cast<std::int16_t>(number(outputs_)),
            static_cast<std::int16_t>(right_->isChecked() ? 1 : 0),
            static_cast<std::int16_t>(mode < 0 ? 0 : mode)};
}

} // namespace zelvanor
