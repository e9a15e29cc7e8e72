// The words the windows put on states the core reports: the captions must stay exactly the
// ones the operators know.
#include "ui/OperatorTexts.h"
#include "fault/Mailer.h"

#include <gtest/gtest.h>

using namespace zelvanor;

TEST(OperatorTexts, TestMailOutcomesInTheOperatorsWords)
{
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {MailResult::kSent, "Email byl úspěšně odeslán"},
        {MailResult::kConnectFailed, "Nepodařilo se připojit k SMTP serveru"},
        {MailResult::kSendFailed, "Email se nepodařilo odeslat"},
        {MailResult::kDisconnectFailed, "Odpojení od SMTP serveru selhalo"},
        {42, "Vyskytla se neznámá závada"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TestMailResultText(c.code), QString::fromUtf8(c.text)) << c.code;
}

TEST(OperatorTexts, ModeAndRunStateCaptions)
{
    EXPECT_EQ(DayNightText(DayNight::Day), "DEN");
    EXPECT_EQ(DayNightText(DayNight::Night), "NOC");
    // The wait for the modules' start shows as the Start it leads to.
    EXPECT_EQ(RunStateText(RunState::WaitingForModules), "Loading");
    EXPECT_EQ(RunStateText(RunState::NotStarted), "");
    // Before start-up has looked at the port the panels stay empty, not "Error".
    EXPECT_EQ(BaudRateText(PortStatus{}), "");
    EXPECT_EQ(PortProblemText(PortStatus{}), "");
}
