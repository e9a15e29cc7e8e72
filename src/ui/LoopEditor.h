// LoopEditor: the group "Parametry regulační smyčky": the block diagram of a loop with every
// edit, check box and radio button of the loop placed on it, and the channel picker for w,
// y, u and the six binary inputs. Shows one loop of the table and writes each change of a
// control into that loop through the supervisor (under the model lock, so a running
// regulation pass sees an edit whole, between two passes). GUI thread only.
#pragma once

#include <QGroupBox>

#include <array>
#include <cstdint>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTableWidget;

namespace zelvanor {

class ChannelPicker;
class LoopDiagram;
class Regulator;
class Supervisor;

class LoopEditor : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kBinInputs = 6;
    static constexpr int kRelayLevels = 6;

    explicit LoopEditor(Supervisor &supervisor, QWidget *parent = nullptr);

    // Sets every control from the loop at index, with the controls' signals held back:
    // showing a loop never writes into it (nor into the loop shown before).
    void ShowLoop(int index);
    int ShownLoop() const { return shown_; }
    // View mode: every value stays legible (nothing greyed) but no control takes input and
    // the channel fields open no picker.
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return readOnly_; }

    // A field whose text is no number is marked (red frame, a tool tip naming the default
    // the loop holds then); whether this one is.
    static bool IsMarked(const QLineEdit *edit);

    // The double click on a channel field (EditW, EditY, EditU, EditBinInput1..6): opens
    // the picker at the field's left edge; a choice goes into the shown loop.
    void OpenPicker(QLineEdit *field);
    ChannelPicker *Picker() const { return picker_; }
    LoopDiagram *Diagram() const { return diagram_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSignalPath();
    void buildController();
    void buildOutputStage();
    void buildGating();
    QLineEdit *realEdit(const char *name, double fallback, const QRectF &rect, const QString &caption = {});
    QLineEdit *channelEdit(const char *name, const QRectF &rect, const QString &caption);
    QCheckBox *checkBox(const char *name, const QString &caption, const QRectF &rect);
    QRadioButton *radioButton(const char *name, int mode, const QRectF &rect);
    void addNormalisation(const QRectF &block, const QString &title, const char *p, const char *q, const char *box,
                          QLineEdit *&pEdit, QLineEdit *&qEdit, QCheckBox *&enabled);
    void addFilter(const QRectF &block, const QString &title, const char *b, const char *a, const char *box,
                   QLineEdit *&bEdit, QLineEdit *&aEdit, QCheckBox *&enabled);

    // Reads a field (marking it when its text is no number) or its default.
    double read(QLineEdit *edit) const;
    double readCell(int row, int column) const;
    void edit(const std::function<void(Regulator &)> &change);
    void relayNChanged();
    void setHeld(bool held);
    void showChannel(QLineEdit *field, std::uint16_t channel);
    void fitRelayTable(double scale);

    Supervisor &supervisor_;
    int shown_ = 0;
    bool readOnly_ = false;
    LoopDiagram *diagram_ = nullptr;
    ChannelPicker *picker_ = nullptr;

    QLineEdit *editW_ = nullptr, *editY_ = nullptr, *editU_ = nullptr;
    QLineEdit *editPw_ = nullptr, *editQw_ = nullptr, *editBw_ = nullptr, *editAw_ = nullptr;
    QLineEdit *editPy_ = nullptr, *editQy_ = nullptr, *editBy_ = nullptr, *editAy_ = nullptr;
    QLineEdit *editPu_ = nullptr, *editQu_ = nullptr;
    QCheckBox *wnorm_ = nullptr, *wfilt_ = nullptr, *ynorm_ = nullptr, *yfilt_ = nullptr, *unorm_ = nullptr;
    QLineEdit *editK_ = nullptr, *editTi_ = nullptr, *editTd_ = nullptr, *editN_ = nullptr;
    QCheckBox *pBox_ = nullptr, *sBox_ = nullptr, *dBox_ = nullptr;
    QLineEdit *integralMax_ = nullptr, *integralMin_ = nullptr;
    QLineEdit *outputMax_ = nullptr, *outputMin_ = nullptr;
    QLineEdit *relayLevelUp_ = nullptr, *relayLevelDown_ = nullptr, *relayMax_ = nullptr, *relayMin_ = nullptr;
    QTableWidget *relayTable_ = nullptr;
    std::array<QLineEdit *, kRelayLevels + 1> relayOutputs_{};
    QLineEdit *manual_ = nullptr;
    QLineEdit *safety_ = nullptr;
    QCheckBox *useNonActive_ = nullptr;
    std::array<QLineEdit *, kBinInputs> binInputs_{};
    std::array<QCheckBox *, kBinInputs> binEnabled_{};
    std::array<QCheckBox *, kBinInputs> binInvert_{};
    std::array<QRadioButton *, 4> outputModes_{};
    QButtonGroup *modeGroup_ = nullptr;
    QList<QWidget *> controls_; // every control whose signals a showing holds back
};

} // namespace zelvanor
