/*
 * Edits one regulation loop held by the Supervisor through a LoopDiagram that carries an edit
 * field, check box or table at each block it sets. The constructor builds the picture in four
 * stages and connects each control to a lambda that reads its fields and writes them to the loop
 * through edit(), which hands the change to Supervisor::EditLoop for the loop index in shown_.
 * ShowLoop fills every control from a copy of the loop while the controls' signals are blocked, so
 * showing a loop writes nothing back. Channel fields are read-only and change only through the
 * ChannelPicker opened by a double click, and SetReadOnly together with the event filter locks the
 * other controls.
 */
#include "ui/LoopEditor.h"

#include "common/NumberText.h"
#include "supervisor/Supervisor.h"
#include "ui/ChannelPicker.h"
#include "ui/LiveEditDelegate.h"
#include "ui/LoopDiagram.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelvanor {

namespace {

// These are dynamic property names kept on each edit: the value read() falls back to, and whether
// the text is currently marked as unparsable.
const char *const kFallback = "fallback";
const char *const kMarked = "unparsable";
const QString kMarkStyle = QStringLiteral("QLineEdit { border: 2px solid #d00000; }");

constexpr double kEditWidth = 80;
constexpr double kEditHeight = 22;
constexpr double kRelayHeader = 20;
constexpr double kRelayRow = 24;
const QRectF kRelayTableRect(900, 428, 190, kRelayHeader + 6 * kRelayRow + 2);

// Every field and cell is filled through this, using the separator that DefaultDecimalSeparator
// gives.
QString text(double v)
{
    return FormatReal(v, DefaultDecimalSeparator());
}

void mark(QLineEdit *edit, bool unparsable)
{
    // The early return leaves the style sheet and tool tip alone when the mark does not change,
    // since read() calls this on every text change.
    if (edit->property(kMarked).toBool() == unparsable)
        return;
    edit->setProperty(kMarked, unparsable);
    edit->setStyleSheet(unparsable ? kMarkStyle : QString());
    // The tool tip names the value the loop gets instead; an unparsable p field shows the default
    // 1.
    edit->setToolTip(unparsable ? QStringLiteral("Not a number: the loop holds the default %1")
                                      .arg(text(edit->property(kFallback).toDouble()))
                                : QString());
}

} // namespace

LoopEditor::LoopEditor(Supervisor &supervisor, QWidget *parent)
    : QGroupBox(QStringLiteral("Parametry regulační smyčky"), parent), supervisor_(supervisor)
{
    setObjectName(QStringLiteral("RegLoopsParametersGroupBox"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    diagram_ = new LoopDiagram(this);
    layout->addWidget(diagram_);
    buildSignalPath();
    buildController();
    buildOutputStage();
    buildGating();
    // The hook runs on every relayout, so the relay table's rows and columns follow the diagram's
    // scale.
    diagram_->SetRelayoutHook([this](double scale) { fitRelayTable(scale); });

    // The picker is a child of the diagram and stays hidden until OpenPicker places and opens it.
    picker_ = new ChannelPicker(supervisor_, diagram_);
    picker_->hide();
}

// ---- construction ---------------------------------------------------------------------

QLineEdit *LoopEditor::realEdit(const char *name, double fallback, const QRectF &rect, const QString &caption)
{
    // The fallback is stored on the edit itself for read() and for mark's tool tip. Adding the
    // edit to controls_ puts it under setHeld, SetReadOnly and the clearing of marks in ShowLoop.
    auto *edit = new QLineEdit(diagram_);
    edit->setObjectName(QLatin1String(name));
    edit->setProperty(kFallback, fallback);
    diagram_->Place(edit, rect, caption);
    controls_ << edit;
    return edit;
}

QLineEdit *LoopEditor::channelEdit(const char *name, const QRectF &rect, const QString &caption)
{
    auto *edit = new QLineEdit(diagram_);
    edit->setObjectName(QLatin1String(name));
    // The name of a channel is chosen, not typed.
    edit->setReadOnly(true);
    edit->setPlaceholderText(QStringLiteral("Double click"));
    edit->setToolTip(QStringLiteral("Double click to select a channel"));
    // The filter turns a double click into OpenPicker. Channel edits are not added to controls_,
    // so setHeld and SetReadOnly leave them untouched.
    edit->installEventFilter(this);
    diagram_->Place(edit, rect, caption);
    return edit;
}

QCheckBox *LoopEditor::checkBox(const char *name, const QString &caption, const QRectF &rect)
{
    auto *box = new QCheckBox(caption, diagram_);
    box->setObjectName(QLatin1String(name));
    // The filter swallows clicks and keys on the box while the editor is read-only.
    box->installEventFilter(this);
    diagram_->Place(box, rect);
    controls_ << box;
    return box;
}

QRadioButton *LoopEditor::radioButton(const char *name, int mode, const QRectF &rect)
{
    auto *button = new QRadioButton(QStringLiteral("Enable"), diagram_);
    button->setObjectName(QLatin1String(name));
    button->installEventFilter(this);
    diagram_->Place(button, rect);
    // The button's id in the group is its mode number, the same number ShowLoop compares with the
    // loop's mode code.
    modeGroup_->addButton(button, mode);
    controls_ << button;
    connect(button, &QRadioButton::toggled, this, [this, mode](bool on) {
        // Switching between exclusive buttons toggles one off and another on; only the one turned
        // on writes the mode, so each switch writes once.
        if (on)
            edit([mode](Regulator &r) { r.SetOutputMode(static_cast<OutputMode>(mode)); });
    });
    return button;
}

void LoopEditor::addNormalisation(const QRectF &block, const QString &title, const char *p, const char *q,
                                  const char *box, QLineEdit *&pEdit, QLineEdit *&qEdit, QCheckBox *&enabled)
{
    diagram_->AddBlock(block, title);
    // Both fields sit 50 units in from the block's left edge, at 28 and 54 below its top, so they
    // clear the 20-unit title band. p falls back to 1 and q falls back to 0.
    const double x = block.left() + 50;
    pEdit = realEdit(p, 1, {x, block.top() + 28, kEditWidth, kEditHeight}, QStringLiteral("p"));
    qEdit = realEdit(q, 0, {x, block.top() + 54, kEditWidth, kEditHeight}, QStringLiteral("q"));
    enabled = checkBox(box, QStringLiteral("Enable"), {block.left() + 20, block.top() + 80, 120, 20});
}

void LoopEditor::addFilter(const QRectF &block, const QString &title, const char *b, const char *a, const char *box,
                           QLineEdit *&bEdit, QLineEdit *&aEdit, QCheckBox *&enabled)
{
    diagram_->AddBlock(block, title);
    const double x = block.left() + 50;
    // b falls back to 1 and a falls back to 0, like p and q in the normalisation block.
    bEdit = realEdit(b, 1, {x, block.top() + 28, kEditWidth, kEditHeight}, QStringLiteral("b"));
    aEdit = realEdit(a, 0, {x, block.top() + 54, kEditWidth, kEditHeight}, QStringLiteral("a"));
    enabled = checkBox(box, QStringLiteral("Enable"), {block.left() + 20, block.top() + 80, 120, 20});
}

void LoopEditor::buildSignalPath()
{
    editW_ = channelEdit("EditW", {40, 70, 115, kEditHeight}, QStringLiteral(" w"));
    editY_ = channelEdit("EditY", {40, 256, 115, kEditHeight}, QStringLiteral(" y"));
    addNormalisation({170, 30, 160, 105}, QStringLiteral("Normalizace w·p + q"), "EditPw", "EditQw", "WnormCheckBox",
                     editPw_, editQw_, wnorm_);
    addFilter({345, 30, 160, 105}, QStringLiteral("Filtr b·z⁻¹ / (1 + a·z⁻¹)"), "EditBw", "EditAw", "WfiltCheckBox",
              editBw_, editAw_, wfilt_);
    addNormalisation({170, 215, 160, 105}, QStringLiteral("Normalizace y·p + q"), "EditPy", "EditQy", "YnormCheckBox",
                     editPy_, editQy_, ynorm_);
    addFilter({345, 215, 160, 105}, QStringLiteral("Filtr b·z⁻¹ / (1 + a·z⁻¹)"), "EditBy", "EditAy", "YfiltCheckBox",
              editBy_, editAy_, yfilt_);
    diagram_->AddArrow({{155, 81}, {170, 81}});
    diagram_->AddArrow({{330, 82}, {345, 82}});
    diagram_->AddArrow({{155, 267}, {170, 267}});
    diagram_->AddArrow({{330, 267}, {345, 267}});
    // The w path enters the junction from the top with +, the y path enters from the bottom with
    // −, and the left input has no sign.
    diagram_->AddJunction({545, 175}, {}, QStringLiteral("+"), QStringLiteral("−"));
    diagram_->AddArrow({{505, 82}, {545, 82}, {545, 162}});
    diagram_->AddArrow({{505, 267}, {545, 267}, {545, 188}});

    auto wNorm = [this] {
        // A change to p, q or the box writes all three together, so a keystroke in one field also
        // re-reads the other field and may mark it.
        edit([p = read(editPw_), q = read(editQw_), on = wnorm_->isChecked()](Regulator &r) { r.SetWNorm(p, q, on); });
    };
    connect(editPw_, &QLineEdit::textChanged, this, wNorm);
    connect(editQw_, &QLineEdit::textChanged, this, wNorm);
    connect(wnorm_, &QCheckBox::toggled, this, wNorm);
    auto wFilter = [this] {
        // SetWFilter takes a before b, so the captured values are passed in the reverse of their
        // capture order.
        edit(
            [b = read(editBw_), a = read(editAw_), on = wfilt_->isChecked()](Regulator &r) { r.SetWFilter(a, b, on); });
    };
    connect(editBw_, &QLineEdit::textChanged, this, wFilter);
    connect(editAw_, &QLineEdit::textChanged, this, wFilter);
    connect(wfilt_, &QCheckBox::toggled, this, wFilter);
    auto yNorm = [this] {
        edit([p = read(editPy_), q = read(editQy_), on = ynorm_->isChecked()](Regulator &r) { r.SetYNorm(p, q, on); });
    };
    connect(editPy_, &QLineEdit::textChanged, this, yNorm);
    connect(editQy_, &QLineEdit::textChanged, this, yNorm);
    connect(ynorm_, &QCheckBox::toggled, this, yNorm);
    auto yFilter = [this] {
        edit(
            [b = read(editBy_), a = read(editAy_), on = yfilt_->isChecked()](Regulator &r) { r.SetYFilter(a, b, on); });
    };
    connect(editBy_, &QLineEdit::textChanged, this, yFilter);
    connect(editAy_, &QLineEdit::textChanged, this, yFilter);
    connect(yfilt_, &QCheckBox::toggled, this, yFilter);
}

void LoopEditor::buildController()
{
    diagram_->AddArrow({{558, 175}, {575, 175}}, QStringLiteral("e"));
    diagram_->AddBlock({575, 145, 95, 60}, QStringLiteral("Zesílení"));
    // K falls back to 0 and Ti falls back to 100000 when their text does not parse.
    editK_ = realEdit("EditK", 0, {600, 172, 62, kEditHeight}, QStringLiteral("K"));
    diagram_->AddArrow({{670, 175}, {685, 175}, {685, 50}, {700, 50}});
    diagram_->AddArrow({{685, 175}, {700, 175}});
    diagram_->AddArrow({{685, 175}, {685, 297}, {700, 297}});

    diagram_->AddBlock({700, 25, 170, 50}, QStringLiteral("P   K·e"));
    diagram_->AddBlock({700, 95, 170, 130}, QStringLiteral("S   K·60/Ti · Σe"));
    editTi_ = realEdit("EditTi", 100000, {760, 123, kEditWidth, kEditHeight}, QStringLiteral("Ti"));
    integralMax_ = realEdit("EditIntegralSaturationMax", 0, {760, 149, kEditWidth, kEditHeight}, QStringLiteral("M+"));
    integralMin_ = realEdit("EditIntegralSaturationMin", 0, {760, 175, kEditWidth, kEditHeight}, QStringLiteral("M-"));
    diagram_->AddBlock({700, 245, 170, 105}, QStringLiteral("D   K·Td·s / (1 + Td·s/N)"));
    editTd_ = realEdit("EditTd", 0, {760, 273, kEditWidth, kEditHeight}, QStringLiteral("Td"));
    editN_ = realEdit("EditN", 0, {760, 299, kEditWidth, kEditHeight}, QStringLiteral("N"));

    auto *structure = new QGroupBox(QStringLiteral("Struktura regulátoru"), diagram_);
    structure->setObjectName(QStringLiteral("StructureGroupBox"));
    auto *column = new QVBoxLayout(structure);
    column->setContentsMargins(8, 2, 4, 2);
    column->setSpacing(0);
    pBox_ = new QCheckBox(QStringLiteral("Proporcionální"), structure);
    pBox_->setObjectName(QStringLiteral("PCheckBox"));
    sBox_ = new QCheckBox(QStringLiteral("Sumační"), structure);
    sBox_->setObjectName(QStringLiteral("SCheckBox"));
    dBox_ = new QCheckBox(QStringLiteral("Diferenční"), structure);
    dBox_->setObjectName(QStringLiteral("DCheckBox"));
    for (QCheckBox *box : {pBox_, sBox_, dBox_}) {
        column->addWidget(box);
        box->installEventFilter(this);
        controls_ << box;
        // Only the operator's click changes the structure: it restarts the integrator.
        connect(box, &QCheckBox::clicked, this, [this] {
            edit([p = pBox_->isChecked(), s = sBox_->isChecked(), d = dBox_->isChecked()](Regulator &r) {
                r.SetStructure(p, s, d);
            });
        });
    }
    diagram_->Place(structure, {700, 365, 170, 92});

    // All three branch outputs, P, S and D, enter this junction with +.
    diagram_->AddJunction({905, 175}, QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("+"));
    diagram_->AddArrow({{870, 50}, {905, 50}, {905, 162}});
    diagram_->AddArrow({{870, 175}, {892, 175}});
    diagram_->AddArrow({{870, 297}, {905, 297}, {905, 188}});
    diagram_->AddArrow({{918, 175}, {935, 175}});
    addNormalisation({935, 123, 160, 105}, QStringLiteral("Normalizace u·p + q"), "EditPu", "EditQu", "UnormCheckBox",
                     editPu_, editQu_, unorm_);
    diagram_->AddArrow({{1015, 228}, {1015, 245}});

    auto pid = [this] {
        // A change in any of the four fields writes the whole set of K, Ti, Td and N in one call.
        edit([k = read(editK_), ti = read(editTi_), td = read(editTd_), n = read(editN_)](Regulator &r) {
            r.SetPid(k, ti, td, n);
        });
    };
    for (QLineEdit *e : {editK_, editTi_, editTd_, editN_})
        connect(e, &QLineEdit::textChanged, this, pid);
    auto integral = [this] {
        edit([max = read(integralMax_), min = read(integralMin_)](Regulator &r) { r.SetIntegralSaturation(max, min); });
    };
    connect(integralMax_, &QLineEdit::textChanged, this, integral);
    connect(integralMin_, &QLineEdit::textChanged, this, integral);
    auto uNorm = [this] {
        edit([p = read(editPu_), q = read(editQu_), on = unorm_->isChecked()](Regulator &r) { r.SetUNorm(p, q, on); });
    };
    connect(editPu_, &QLineEdit::textChanged, this, uNorm);
    connect(editQu_, &QLineEdit::textChanged, this, uNorm);
    connect(unorm_, &QCheckBox::toggled, this, uNorm);
}

void LoopEditor::buildOutputStage()
{
    diagram_->AddBlock({890, 245, 310, 425}, QStringLiteral("Výstupní člen"));
    // The group keeps at most one output stage checked; ShowLoop lifts the exclusivity briefly so
    // it can clear all four buttons.
    modeGroup_ = new QButtonGroup(this);
    modeGroup_->setExclusive(true);

    outputModes_[0] = radioButton("OutputSaturationRadioButton", 0, {900, 268, 90, 20});
    diagram_->AddText({985, 282}, QStringLiteral("Omezení výstupu"));
    outputMax_ = realEdit("EditOutputSaturationMax", 0, {1020, 294, 60, kEditHeight}, QStringLiteral("M+"));
    outputMin_ = realEdit("EditOutputSaturationMin", 0, {1140, 294, 55, kEditHeight}, QStringLiteral("M-"));

    outputModes_[1] = radioButton("Relay2RadioButton", 1, {900, 324, 90, 20});
    diagram_->AddText({985, 338}, QStringLiteral("Dvoupolohové relé"));
    relayLevelUp_ =
        realEdit("EditRelayFlipFlopLevelUp", 0, {1020, 348, 60, kEditHeight}, QStringLiteral("Spínací úroveň"));
    relayLevelDown_ =
        realEdit("EditRelayFlipFlopLevelDown", 0, {1020, 374, 60, kEditHeight}, QStringLiteral("Rozpínací úroveň"));
    relayMax_ = realEdit("EditOutputRelayMax", 0, {1140, 348, 55, kEditHeight}, QStringLiteral("M+"));
    relayMin_ = realEdit("EditOutputRelayMin", 0, {1140, 374, 55, kEditHeight}, QStringLiteral("M-"));

    outputModes_[2] = radioButton("RelayNRadioButton", 2, {900, 404, 90, 20});
    diagram_->AddText({985, 418}, QStringLiteral("N-polohové relé"));
    relayTable_ = new QTableWidget(kRelayLevels, 2, diagram_);
    relayTable_->setObjectName(QStringLiteral("OutputRelayNStringGrid"));
    relayTable_->setHorizontalHeaderLabels({QStringLiteral("Level Down"), QStringLiteral("Level Up")});
    QStringList rows;
    for (int i = 1; i <= kRelayLevels; ++i)
        rows << QString::number(i);
    relayTable_->setVerticalHeaderLabels(rows);
    relayTable_->setItemDelegate(new LiveEditDelegate(relayTable_));
    relayTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    relayTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // AllEditTriggers is the editable state that SetReadOnly restores.
    relayTable_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Every cell gets an item up front, so readCell and ShowLoop always find one to read and
    // write.
    for (int r = 0; r < kRelayLevels; ++r)
        for (int c = 0; c < 2; ++c)
            relayTable_->setItem(r, c, new QTableWidgetItem);
    diagram_->Place(relayTable_, kRelayTableRect);
    controls_ << relayTable_;
    // Any cell change re-reads the whole table and all output edits and writes them in one
    // SetRelayN call.
    connect(relayTable_, &QTableWidget::itemChanged, this, [this] { relayNChanged(); });
    diagram_->AddText({1112, 418}, QStringLiteral("Výstupy"));
    for (int k = 0; k <= kRelayLevels; ++k) {
        // Output k stands between the rows of levels k and k + 1.
        const double y = kRelayTableRect.top() + kRelayHeader + kRelayRow * k - kEditHeight / 2;
        // Each output edit is centred on a row boundary: with the table top at 428 and a 20-unit
        // header, output 0 is centred at 448 on the header's lower edge and output 1 at 472,
        // between rows 1 and 2. Each edit is named by its index, such as RelayNEdit0, and falls
        // back to 0.
        relayOutputs_[k] =
            realEdit(QStringLiteral("RelayNEdit%1").arg(k).toLatin1().constData(), 0, {1112, y, 70, kEditHeight}, {});
        connect(relayOutputs_[k], &QLineEdit::textChanged, this, [this] { relayNChanged(); });
    }

    outputModes_[3] = radioButton("ManualControlRadioButton", 3, {900, 614, 90, 20});
    manual_ = realEdit("ManualControlEdit", 0, {1110, 638, 80, kEditHeight}, QStringLiteral("Manuální řízení"));

    auto outputSaturation = [this] {
        edit([max = read(outputMax_), min = read(outputMin_)](Regulator &r) { r.SetOutputSaturation(max, min); });
    };
    connect(outputMax_, &QLineEdit::textChanged, this, outputSaturation);
    connect(outputMin_, &QLineEdit::textChanged, this, outputSaturation);
    auto relay2 = [this] {
        edit([max = read(relayMax_), min = read(relayMin_), up = read(relayLevelUp_),
              down = read(relayLevelDown_)](Regulator &r) { r.SetRelay2(max, min, up, down); });
    };
    for (QLineEdit *e : {relayLevelUp_, relayLevelDown_, relayMax_, relayMin_})
        connect(e, &QLineEdit::textChanged, this, relay2);
    connect(manual_, &QLineEdit::textChanged, this,
            [this] { edit([v = read(manual_)](Regulator &r) { r.SetManualControl(v); }); });

    // The output stage's result goes through the choice of the inactive output to u.
    diagram_->AddBlock({560, 605, 140, 55}, QStringLiteral("Výběr výstupu"));
    diagram_->AddArrow({{890, 640}, {700, 640}});
    diagram_->AddArrow({{630, 660}, {630, 695}, {745, 695}}, QStringLiteral("u"));
    // The loop's output channel is picked the same way as w and y.
    editU_ = channelEdit("EditU", {750, 684, 115, kEditHeight}, {});
}

void LoopEditor::buildGating()
{
    diagram_->AddBlock({10, 360, 430, 225}, QStringLiteral("Binární vstupy"));
    for (int i = 0; i < kBinInputs; ++i) {
        // The input rows stand 31 units apart, starting at y = 388; the loop's setters number the
        // inputs from 1.
        const double y = 388 + 31 * i;
        const QByteArray n = QByteArray::number(i + 1);
        binInputs_[i] = channelEdit(("EditBinInput" + n).constData(), {135, y, 150, kEditHeight},
                                    QStringLiteral("Binární vstup %1").arg(i + 1));
        binEnabled_[i] = checkBox(("BinInput" + n + "CheckBox").constData(), {}, {295, y, 22, kEditHeight});
        binInvert_[i] =
            checkBox(("BinInput" + n + "InvertCheckBox").constData(), QStringLiteral("Invertovat"), {325, y, 110, 22});
        const int index = i + 1;
        // The index is captured by value, so each pair of boxes writes only its own input.
        connect(binEnabled_[i], &QCheckBox::toggled, this,
                [this, index](bool on) { edit([index, on](Regulator &r) { r.SetBinInputEnabled(index, on); }); });
        connect(binInvert_[i], &QCheckBox::toggled, this,
                [this, index](bool on) { edit([index, on](Regulator &r) { r.SetBinInputInvert(index, on); }); });
    }
    diagram_->AddBlock({460, 450, 36, 40}, QStringLiteral("&"));
    diagram_->AddArrow({{440, 470}, {460, 470}});
    diagram_->AddArrow({{496, 470}, {630, 470}, {630, 605}}, QStringLiteral("aktivní"));

    diagram_->AddBlock({10, 600, 430, 105}, QStringLiteral("Neaktivní smyčka"));
    safety_ = realEdit("SafetyValueEdit", 0, {140, 635, 90, kEditHeight}, QStringLiteral("Neaktivní výstup"));
    useNonActive_ = checkBox("UseNonActiveOutputCheckBox", QStringLiteral("Používat"), {250, 635, 120, 22});
    diagram_->AddArrow({{440, 646}, {560, 646}});
    connect(safety_, &QLineEdit::textChanged, this,
            [this] { edit([v = read(safety_)](Regulator &r) { r.SetSafetyValue(v); }); });
    connect(useNonActive_, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](Regulator &r) { r.SetUseNonActiveOutput(on); }); });
}

void LoopEditor::fitRelayTable(double scale)
{
    // The rows follow the picture, so that every output edit stays between its two rows.
    relayTable_->horizontalHeader()->setFixedHeight(static_cast<int>(kRelayHeader * scale));
    // All sizes are scaled here because the table's cells do not follow the diagram's scale on
    // their own.
    relayTable_->verticalHeader()->setFixedWidth(static_cast<int>(20 * scale));
    for (int r = 0; r < kRelayLevels; ++r)
        relayTable_->setRowHeight(r, static_cast<int>(kRelayRow * scale));
    // At scale 1 each column is (190 − 22) / 2 = 84 pixels, where the 22 taken off includes the
    // 20-unit vertical header set above.
    const int cells = static_cast<int>((kRelayTableRect.width() - 22) * scale / 2);
    relayTable_->setColumnWidth(0, cells);
    relayTable_->setColumnWidth(1, cells);
}

// ---- showing a loop ---------------------------------------------------------------------

void LoopEditor::setHeld(bool held)
{
    // Blocking signals keeps the textChanged, toggled and itemChanged handlers from writing the
    // shown values back to the loop.
    for (QWidget *control : controls_)
        control->blockSignals(held);
    modeGroup_->blockSignals(held);
}

void LoopEditor::showChannel(QLineEdit *field, std::uint16_t channel)
{
    // Channel 0 leaves the field empty, so its placeholder shows.
    field->setText(channel == 0 ? QString() : supervisor_.ReadChannel(channel).name);
    // A long name shows its start ("Žádaná teplota byt 1", not "daná teplota byt 1").
    field->setCursorPosition(0);
    field->setToolTip(channel == 0 ? QStringLiteral("Double click to select a channel")
                                   : ChannelPicker::Describe(supervisor_, channel));
}

void LoopEditor::ShowLoop(int index)
{
    shown_ = index;
    // The fields are filled from this local copy, not from the loop held by the supervisor.
    const Regulator loop = supervisor_.Loop(index);
    // Signals stay blocked until the end of the method, so none of the setters below calls edit().
    setHeld(true);
    bool p = false, s = false, d = false;
    loop.Structure(p, s, d);
    pBox_->setChecked(p);
    sBox_->setChecked(s);
    dBox_->setChecked(d);
    showChannel(editW_, loop.WChannel());
    showChannel(editY_, loop.YChannel());
    showChannel(editU_, loop.UChannel());
    for (int i = 0; i < kBinInputs; ++i) {
        showChannel(binInputs_[i], loop.BinInputChannel(i + 1));
        binEnabled_[i]->setChecked(loop.BinInputEnabled(i + 1));
        binInvert_[i]->setChecked(loop.BinInputInvert(i + 1));
    }
    auto pair = [](QLineEdit *first, QLineEdit *second, QCheckBox *box, double a, double b, bool on) {
        first->setText(text(a));
        second->setText(text(b));
        if (box)
            box->setChecked(on);
    };
    double a = 0, b = 0, c = 0, e = 0;
    bool on = false;
    loop.WNorm(a, b, on);
    pair(editPw_, editQw_, wnorm_, a, b, on);
    loop.YNorm(a, b, on);
    pair(editPy_, editQy_, ynorm_, a, b, on);
    loop.UNorm(a, b, on);
    pair(editPu_, editQu_, unorm_, a, b, on);
    loop.WFilter(a, b, on);
    // WFilter gives a and then b, but the b field comes first, so the arguments are swapped: a =
    // 0.3 and b = 0.7 show 0.7 in EditBw and 0.3 in EditAw.
    pair(editBw_, editAw_, wfilt_, b, a, on);
    loop.YFilter(a, b, on);
    pair(editBy_, editAy_, yfilt_, b, a, on);
    loop.Pid(a, b, c, e);
    // These pairs have no check box, so nullptr skips it.
    pair(editK_, editTi_, nullptr, a, b, false);
    pair(editTd_, editN_, nullptr, c, e, false);
    loop.IntegralSaturation(a, b);
    pair(integralMax_, integralMin_, nullptr, a, b, false);
    loop.OutputSaturation(a, b);
    pair(outputMax_, outputMin_, nullptr, a, b, false);
    loop.Relay2(a, b, c, e);
    pair(relayMax_, relayMin_, nullptr, a, b, false);
    pair(relayLevelUp_, relayLevelDown_, nullptr, c, e, false);
    Regulator::LevelArray down{}, up{};
    Regulator::OutputArray outputs{};
    loop.RelayN(down, up, outputs);
    for (int r = 0; r < kRelayLevels; ++r) {
        relayTable_->item(r, 0)->setText(text(down[r]));
        relayTable_->item(r, 1)->setText(text(up[r]));
        // The backgrounds are reset because readCell colours unparsable cells.
        relayTable_->item(r, 0)->setBackground({});
        relayTable_->item(r, 1)->setBackground({});
    }
    for (int k = 0; k <= kRelayLevels; ++k)
        relayOutputs_[k]->setText(text(outputs[k]));
    double manual = 0;
    loop.ManualControl(manual);
    manual_->setText(text(manual));
    safety_->setText(text(loop.SafetyValue()));
    useNonActive_->setChecked(loop.UseNonActiveOutput());
    // A mode that names no stage leaves every button unchecked.
    const std::optional<OutputMode> stage = loop.Mode();
    const int mode = stage ? static_cast<int>(OutputModeCode(*stage)) : -1;
    // An exclusive group will not uncheck its checked button, so exclusivity is lifted while every
    // button is set; this lets mode −1 clear all four.
    modeGroup_->setExclusive(false);
    for (int m = 0; m < 4; ++m)
        outputModes_[m]->setChecked(m == mode);
    modeGroup_->setExclusive(true);
    // The texts just shown came from numbers, so any mark left over from earlier editing is
    // removed.
    for (QWidget *control : controls_)
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            mark(edit, false);
    setHeld(false);
}

void LoopEditor::SetReadOnly(bool readOnly)
{
    // The event filter and OpenPicker read this flag on every filtered event and double click.
    readOnly_ = readOnly;
    for (QWidget *control : controls_) {
        if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            edit->setReadOnly(readOnly);
        } else if (auto *table = qobject_cast<QTableWidget *>(control)) {
            // Without edit triggers the table's cells cannot be opened for editing.
            table->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
        } else {
            // Check boxes and radio buttons: the event filter keeps clicks and keys from them.
            control->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
            // Focus is taken away so that a box which had it shows no focus while locked.
            if (readOnly)
                control->clearFocus();
        }
    }
}

// ---- editing --------------------------------------------------------------------------------

bool LoopEditor::IsMarked(const QLineEdit *edit)
{
    return edit->property(kMarked).toBool();
}

double LoopEditor::read(QLineEdit *edit) const
{
    double value = 0;
    // Unparsable text marks the edit and returns its fallback, so "abc" in Ti gives 100000.
    const bool parsed = ParseReal(edit->text(), value);
    mark(edit, !parsed);
    return parsed ? value : edit->property(kFallback).toDouble();
}

double LoopEditor::readCell(int row, int column) const
{
    QTableWidgetItem *item = relayTable_->item(row, column);
    double value = 0;
    // A missing item counts as unparsable and yields 0 without being marked.
    const bool parsed = item && ParseReal(item->text(), value);
    if (item) {
        // Changing an item's background or tool tip emits itemChanged, which would run
        // relayNChanged again; the blocker holds that signal until the end of this block.
        const QSignalBlocker hold(relayTable_);
        item->setBackground(parsed ? QBrush() : QBrush(QColor(255, 200, 200)));
        item->setToolTip(parsed ? QString() : QStringLiteral("Not a number: the loop holds the default 0"));
    }
    // Every relay cell falls back to 0, matching the tool tip set above.
    return parsed ? value : 0;
}

void LoopEditor::edit(const std::function<void(Regulator &)> &change)
{
    // Under the model lock: the regulation pass holds it from its first loop to its last.
    supervisor_.EditLoop(shown_, change);
}

void LoopEditor::relayNChanged()
{
    Regulator::LevelArray down{}, up{};
    Regulator::OutputArray outputs{};
    // Every level and output is read again on each change, so one bad cell does not hold back the
    // others; that cell is sent as 0.
    for (int r = 0; r < kRelayLevels; ++r) {
        down[r] = readCell(r, 0);
        up[r] = readCell(r, 1);
    }
    for (int k = 0; k <= kRelayLevels; ++k)
        outputs[k] = read(relayOutputs_[k]);
    edit([down, up, outputs](Regulator &r) { r.SetRelayN(down, up, outputs); });
}

// ---- channel picker -------------------------------------------------------------------------

bool LoopEditor::eventFilter(QObject *watched, QEvent *event)
{
    // While read-only, mouse and key events on check boxes and radio buttons are consumed, so
    // their state cannot change.
    if (readOnly_ && qobject_cast<QAbstractButton *>(watched)) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            break;
        }
    }
    // Among line edits only the channel edits have this filter installed, so a double click here
    // always means a channel field.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (auto *field = qobject_cast<QLineEdit *>(watched)) {
            OpenPicker(field);
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void LoopEditor::OpenPicker(QLineEdit *field)
{
    // Nothing opens while no valid loop is shown or while the editor is read-only.
    if (shown_ < 0 || shown_ >= supervisor_.LoopCount() || readOnly_)
        return;
    std::function<void(Regulator &, std::uint16_t)> store;
    if (field == editW_)
        store = [](Regulator &r, std::uint16_t c) { r.SetWChannel(c); };
    else if (field == editY_)
        store = [](Regulator &r, std::uint16_t c) { r.SetYChannel(c); };
    else if (field == editU_)
        store = [](Regulator &r, std::uint16_t c) { r.SetUChannel(c); };
    // Binary input channels are stored under their one-based index.
    for (int i = 0; i < kBinInputs; ++i)
        if (field == binInputs_[i])
            store = [index = i + 1](Regulator &r, std::uint16_t c) { r.SetBinInputChannel(index, c); };
    // A field that matches none of the channel edits gets no picker.
    if (!store)
        return;
    // The field's x is already in diagram coordinates because the field and the picker are both
    // children of the diagram; the picker spans the diagram's full height.
    picker_->setGeometry(field->x(), 0, ChannelPicker::kWidth, diagram_->height());
    // On a choice, the channel is written to the shown loop and then displayed in the field with
    // its description as the tool tip.
    picker_->Open([this, field, store](std::uint16_t channel) {
        edit([&](Regulator &r) { store(r, channel); });
        showChannel(field, channel);
    });
}

} // namespace zelvanor
