// The service window's words for a firmware transfer, from the typed steps the model tells.
#include "ui/ProgrammingProgressView.h"

#include <gtest/gtest.h>

using namespace zelvanor;
using Step = ProgrammingProgress::Step;

TEST(ProgrammingProgressView, EachStepHasTheWindowsLabelBarAndErrorBox)
{
    // Each case pairs a progress report with the expected label, bar position, bar maximum and
    // error box text; fields not named keep their defaults. Started gives the serial in four hex
    // digits and in decimal, e.g. 0x4A0F = 4*4096 + 10*256 + 15 = 18959.
    const struct {
        ProgrammingProgress progress;
        ProgrammingProgressView view;
    } cases[] = {
        {{.step = Step::Started, .serial = 0x0123}, {"Programming device serial number  0x0123  (291)", 0, 0, ""}},
        {{.step = Step::Started, .serial = 0x4A0F}, {"Programming device serial number  0x4A0F  (18959)", 0, 0, ""}},
        {{.step = Step::FileOpenFailed, .serial = 0x4001, .file = "/x/none.bin", .reason = "No such file"},
         {"File open error", 0, 0, "File open error"}},
        {{.step = Step::Sending, .serial = 0x0123, .block = 0, .blocks = 95}, {"", 0, 95, ""}},
        {{.step = Step::Sending, .serial = 0x0123, .block = 94, .blocks = 95}, {"", 94, 95, ""}},
        {{.step = Step::Done, .serial = 0x0123}, {"Done", 0, 0, ""}},
    };
    // FileOpenFailed puts the same text in the label and the error box, with neither file nor
    // reason in it. Sending shows the block as position and the count as maximum; blocks start at
    // 0, so 94 of 95 is the last.
    for (const auto &c : cases) {
        const ProgrammingProgressView v = DescribeProgrammingProgress(c.progress);
        // The trace names the expected label and the block, since both Sending cases share the
        // empty label.
        SCOPED_TRACE(c.view.label.toStdString() + " " + std::to_string(c.progress.block));
        EXPECT_EQ(v.label, c.view.label);
        EXPECT_EQ(v.position, c.view.position);
        EXPECT_EQ(v.maximum, c.view.maximum);
        EXPECT_EQ(v.errorBox, c.view.errorBox);
    }
}
