/*
 * Carries out module commands over one BusLink as fixed runs of purge, send, protocol pause and
 * receive. Requests answered by a frame go through requestFrame; boot-loader commands go to the
 * shared boot-loader address and read nothing back; presence checks rely on PollByte seeing any
 * byte after the pause.
 */
#include "bus/ModuleCommands.h"

#include "bus/BusLogging.h"

#include <algorithm>

namespace zelvanor {

void ModuleCommands::sendBootLoader(const std::vector<std::uint16_t> &words)
{
    // Sends without pausing or reading; callers add the pause the command needs.
    link_.SendFrame(kBootLoaderAddress, words.data(), static_cast<int>(words.size()));
}

bool ModuleCommands::requestFrame(std::uint16_t address, ModuleAnswer &answer)
{
    // Purging first drops bytes left from earlier traffic, so only this request's answer is read,
    // after answerWait, into at most 64 words.
    link_.Purge();
    link_.SendRequest(address, 0);
    link_.Pause(link_.Pacing().answerWait);
    answer.received = link_.ReceiveFrame(answer.words.data(), kMaxFrameWords, answer.count);
    return answer.received;
}

std::vector<std::uint16_t> ModuleCommands::ScanBus(const ScanObserver &observer)
{
    std::vector<std::uint16_t> found;
    ScanProgress progress;
    const auto wait = link_.Pacing().matchWait;
    // One matching query; true when some module answered it.
    auto query = [&](std::uint16_t bits, std::uint16_t pattern) {
        sendBootLoader(MatchFrame(bits, pattern));
        link_.Pause(wait);
        // Any byte after the match wait counts as an answer.
        const bool answered = link_.PollByte();
        ++progress.queries;
        if (observer)
            observer(progress);
        return answered;
    };
    // Reset once, so modules fully matched by an earlier scan or status check answer again.
    sendBootLoader(ResetMatchingFrame());
    for (;;) {
        std::uint16_t prefix = 0;
        bool hit = false;
        std::uint16_t serial = 0;
        // Each round builds one serial number from the top bit down: query j asks whether an
        // unmatched module's top j bits equal the prefix with bit 16−j set, and keeps that bit on
        // an answer. Example, one module 5: queries fail until j = 14 sets 0x0004, j = 15 (0x0006)
        // fails, then at j = 16 the query for 4 fails and the one for 5 answers: 17 queries, 3.4 s
        // of match waits.
        for (int j = 1; j <= kFullMatchBits && !hit; ++j) {
            const auto m = static_cast<std::uint16_t>(1U << (kFullMatchBits - j));
            link_.Purge();
            // Only an answered 16-bit query ends a round with a hit, so a serial with bit 0 clear
            // needs its own full match; otherwise the round would find nothing and the scan would
            // stop.
            if (j == kFullMatchBits) {
                if (query(kFullMatchBits, prefix)) {
                    hit = true;
                    serial = prefix;
                    break;
                }
                link_.Purge();
            }
            if (query(static_cast<std::uint16_t>(j), static_cast<std::uint16_t>(prefix | m))) {
                prefix = static_cast<std::uint16_t>(prefix | m);
                if (j == kFullMatchBits) {
                    hit = true;
                    serial = prefix;
                }
            }
        }
        // No full match was answered in this round, so the scan ends.
        if (!hit)
            break;
        // A module that does not fall silent once matched would keep the scan going for
        // ever; its number is already listed, so the scan ends here.
        if (std::find(found.begin(), found.end(), serial) != found.end()) {
            qCWarning(lcBus) << "bus scan: module" << serial << "answered again after its full match; scan ended";
            break;
        }
        found.push_back(serial);
        qCInfo(lcBus) << "bus scan found serial number" << serial;
        progress.found = static_cast<int>(found.size());
        if (observer)
            observer(progress);
        if (serial == 0)
            break;
    }
    return found;
}

ModuleStatus ModuleCommands::CheckStatus(std::uint16_t moduleBase, std::uint16_t serial)
{
    // Any byte after the status request means the application runs; no whole frame is needed.
    link_.Purge();
    link_.SendRequest(FrameAddress(moduleBase, SubAddress::Status), 0);
    link_.Pause(link_.Pacing().answerWait);
    if (link_.PollByte())
        return ModuleStatus::Application;
    // The application is silent: its boot loader answers a full match of its number.
    sendBootLoader(ResetMatchingFrame());
    // The reset just sent reaches every module and clears earlier full matches, so this module can
    // answer its full match again.
    sendBootLoader(MatchFrame(kFullMatchBits, serial));
    link_.Pause(link_.Pacing().matchWait);
    return link_.PollByte() ? ModuleStatus::BootLoader : ModuleStatus::NotResponding;
}

void ModuleCommands::StartApplication(std::uint16_t serial)
{
    sendBootLoader(StartApplicationFrame(serial));
}

void ModuleCommands::EnterServiceMode(std::uint16_t moduleBase)
{
    link_.SendRequest(FrameAddress(moduleBase, SubAddress::ServiceMode), KeyWord(ProtocolKey::ServiceMode));
}

void ModuleCommands::EnterServiceModeAll()
{
    link_.SendRequest(kServiceModeAddress, KeyWord(ProtocolKey::ServiceMode));
}

std::optional<ModuleVersions> ModuleCommands::ReadVersions(std::uint16_t moduleBase)
{
    ModuleAnswer a;
    if (!requestFrame(FrameAddress(moduleBase, SubAddress::Versions), a))
        return std::nullopt;
    using V = VersionsAnswerWord;
    // Words are taken by answer index: 0–1 the boot loader's version, 2–4 the application's.
    const auto w = [&a](V word) { return a.words[static_cast<std::size_t>(WordIndex(word))]; };
    return ModuleVersions{{w(V::BootLoaderMajor), w(V::BootLoaderMinor)},
                          {w(V::ApplicationMajor), w(V::ApplicationMinor), w(V::ApplicationBuild)}};
}

bool ModuleCommands::WriteSafetyValues(std::uint16_t moduleBase, const SafetyValueSet &values)
{
    std::uint16_t words[kSafetyWords];
    // Each signed value travels as its 16-bit pattern, e.g. −1 as 0xFFFF.
    std::transform(values.begin(), values.end(), words, [](std::int16_t v) { return static_cast<std::uint16_t>(v); });
    link_.SendFrame(FrameAddress(moduleBase, SubAddress::SafetyWrite), words, kSafetyWords);
    link_.Pause(link_.Pacing().answerWait);
    // The read-back is a separate request after the write's pause; the answer's word 0 is skipped
    // and words 1–6 must equal the values written.
    link_.SendRequest(FrameAddress(moduleBase, SubAddress::SafetyRead), 0);
    link_.Pause(link_.Pacing().answerWait);
    ModuleAnswer a;
    if (!link_.ReceiveFrame(a.words.data(), kMaxFrameWords, a.count))
        return false;
    return std::equal(values.begin(), values.end(), a.words.begin() + kSafetyAnswerFirstWord);
}

std::optional<SafetyValueSet> ModuleCommands::ReadSafetyValues(std::uint16_t moduleBase)
{
    ModuleAnswer a;
    if (!requestFrame(FrameAddress(moduleBase, SubAddress::SafetyRead), a))
        return std::nullopt;
    SafetyValueSet values{};
    std::copy_n(a.words.begin() + kSafetyAnswerFirstWord, kSafetyWords, values.begin());
    return values;
}

void ModuleCommands::WritePowerModuleOutputs(std::uint16_t moduleBase,
                                             const std::uint16_t (&words)[kPowerModuleOutputWords])
{
    // Five one-word frames, one per sub-address in table order, with no protocol pause between
    // them.
    for (int f = 0; f < kPowerModuleOutputWords; ++f)
        link_.SendRequest(FrameAddress(moduleBase, kPowerModuleOutputSubAddresses[f]), words[f]);
}

void ModuleCommands::WriteRoomUnitOutputs(std::uint16_t moduleBase, const std::uint16_t (&words)[kRoomUnitOutputWords])
{
    link_.SendFrame(FrameAddress(moduleBase, SubAddress::Displays), words, kRoomUnitOutputWords);
}

ModuleAnswer ModuleCommands::ReadModule(std::uint16_t moduleBase)
{
    ModuleAnswer a;
    requestFrame(FrameAddress(moduleBase, SubAddress::Read), a);
    return a;
}

void ModuleCommands::BeginProgramming(std::uint16_t serial, std::uint16_t moduleBase)
{
    // Both frames go out blind, each followed by programmingWait: first the key, then the module
    // base the application will use.
    const auto wait = link_.Pacing().programmingWait;
    sendBootLoader(BeginProgrammingFrame(serial));
    link_.Pause(wait);
    sendBootLoader(AddressWordFrame(serial, moduleBase));
    link_.Pause(wait);
}

void ModuleCommands::SendProgramBlock(std::uint16_t serial, std::uint16_t block, std::span<const std::uint16_t> data)
{
    sendBootLoader(ProgramBlockFrame(serial, block, data));
    link_.Pause(link_.Pacing().programmingWait);
}

} // namespace zelvanor
