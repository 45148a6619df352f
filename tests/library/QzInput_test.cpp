// The input devices: pad bits from pads and keys, the joystick functions' scale, the key
// translation table both ways, reads once per millisecond, the DirectInput start-up's
// log and failures, the lazy start, focus, vibration and the end.
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "QzInput.h"
#include "QzWinLog.h"
#include "QzWinMessage.h"
#include "QzWinTime.h"
#include "QzWinWindow.h"
#include "TestTime.h"
#include "platform/dinput.h"

namespace QzInput_test {

namespace {

// Keeps pressing keys and reading input in helpers shared by every test here. Each read goes
// through Locked, so the message thread cannot change the input state halfway through a query.
class InputTest : public LibraryTest {
protected:
    // Holds or lets go of keys by DirectInput code, as the machine would: through the main
    // window's messages at the next pump.
    static void Keys(const std::vector<int>& diks, bool down) {
        // All keys are queued first and a single pump delivers them, so a case holding several
        // keys sees them all held at the same read.
        for (int dik : diks) ptest::PressKey(dik, down);
        ApiProcessMessage();
    }
    // GetPadInputBits runs under the lock, and its result is passed straight back for comparison
    // with the expected bit mask.
    static int Bits(int type) {
        return Locked([type] { return GetPadInputBits(type); });
    }
    // Reads the held flag for one DirectInput code under the lock; the tests expect 1 for held and
    // 0 otherwise.
    static int Held(int dik) {
        return Locked([dik] { return GetKeyPressFlag(dik); });
    }
    // The log after `from`, its lines without the time prefix, tabs kept.
    std::string LogLines(size_t from) const {
        // `from` is a byte offset into the log, taken earlier from Log().size(), so only lines
        // written after that point are returned.
        std::string log = Log().substr(from), out;
        size_t at = 0;
        while (at < log.size()) {
            // A last line with no "\r\n" is still taken whole, up to the end of the log.
            size_t end = log.find("\r\n", at);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(at, end - at);
            size_t colon = line.find(':');
            // The prefix goes only when everything before the first colon is digits: "1234:text"
            // becomes "text", while "\t\tデバイスの登録名:Pad One" keeps its colon, because its first
            // non-digit is the tab.
            if (colon != std::string::npos && line.find_first_not_of("0123456789") == colon) line.erase(0, colon + 1);
            out += line + "\n";
            // Skips the two-byte "\r\n". When no terminator was found, `at` passes the end and the
            // loop stops.
            at = end + 2;
        }
        return out;
    }
};

// ---- pad bits ----------------------------------------------------------------------------------------

struct BitsCase {
    // Names the case in the trace.
    const char* name;
    // Number of pads attached before the library starts; the start is checked to count exactly
    // these.
    int pads;
    // Passed to GetPadInputBits. In these cases 0x1000 brings in the keyboard and the low part
    // picks a pad: 5 or 9 with only two pads gives no pad bits.
    int type;
    std::vector<std::pair<int, int>> axes;  // axis of pad 1, raw value
    std::vector<int> buttons;               // of pad 1
    std::vector<int> keys;                  // DirectInput codes held
    // The exact mask expected back.
    int bits;
};

// From these cases: down 0x1, left 0x2, right 0x4, up 0x8, and button n gives 0x10 << n. Button 23
// gives 0x8000000, and buttons 24 and 31 give nothing. Axis values of ±8000 stay in the dead zone,
// while 16384 counts.
const std::vector<BitsCase> kBitsCases = {
    {"no pad: keyboard only", 0, 0x1001, {}, {}, {DIK_Z, DIK_ESCAPE}, 0x1010},
    {"no pad: pad 1 alone", 0, 1, {}, {}, {DIK_Z}, 0},
    {"pad 5 of two", 2, 5, {{0, -32768}}, {}, {}, 0},
    {"pad 9 with the keyboard", 2, 0x1009, {{0, -32768}}, {}, {DIK_X}, 0x20},
    {"left", 1, 1, {{0, -32768}}, {}, {}, 0x2},
    {"right and down", 1, 1, {{0, 32767}, {1, 32767}}, {}, {}, 0x5},
    {"up", 1, 1, {{1, -20000}}, {}, {}, 0x8},
    {"inside the dead zone", 1, 1, {{0, 8000}, {1, -8000}}, {}, {}, 0},
    {"just past it", 1, 1, {{0, 16384}}, {}, {}, 0x4},
    {"button 0 and 23", 1, 1, {}, {0, 23}, {}, 0x10 | 0x8000000},
    {"button 24 counts for nothing", 1, 1, {}, {24, 31}, {}, 0},
    {"pad and keys merged", 1, 0x1001, {{0, -32768}}, {2}, {DIK_SPACE, DIK_W}, 0x2 | 0x40 | 0x2000 | 0x800},
    {"keypad 2", 0, 0x1001, {}, {}, {DIK_NUMPAD2}, 0x1},
    {"down arrow", 0, 0x1001, {}, {}, {DIK_DOWN}, 0x1},
    {"the other direction keys", 0, 0x1001, {}, {}, {DIK_NUMPAD4, DIK_RIGHT, DIK_NUMPAD8}, 0xE},
    {"C A S D Q", 0, 0x1000, {}, {}, {DIK_C, DIK_A, DIK_S, DIK_D, DIK_Q}, 0x40 | 0x80 | 0x100 | 0x200 | 0x400},
};

// Each case restarts the library, because pads are attached before ApiInitializeLibrary and the
// start is asserted to count exactly them.
TEST_F(InputTest, PadInputBitsFromPadsAndKeys) {
    for (const BitsCase& c : kBitsCases) {
        SCOPED_TRACE(c.name);
        // The fake controls are reset and set up again for each case, so no pad, key or clock
        // state carries over from the case before.
        ptest::ResetControls();
        ptest::SetWindowLockFolder(dir.path());
        ptest::SetClockMode(ptest::ClockMode::Fast);
        ptest::SetFastClockReadStep(1000);
        ptest::CaptureDebugOutput(true);
        std::vector<int> pads;
        for (int i = 0; i < c.pads; i++) pads.push_back(ptest::AttachPad({"Pad", 2, 32}));
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        ASSERT_EQ(g_inputState.padCount, c.pads);
        // Axes and buttons are set after the start, on the first attached pad, and the keys are
        // held through one message pump.
        for (auto [axis, raw] : c.axes) ptest::SetPadAxis(pads[0], axis, raw);
        for (int button : c.buttons) ptest::SetPadButton(pads[0], button, true);
        Keys(c.keys, true);
        EXPECT_EQ(Bits(c.type), c.bits);
        // Keys are let go before the end, so the next case's keyboard starts with nothing held.
        Keys(c.keys, false);
        ApiTerminateLibrary();
    }
}

// ---- the joystick functions ----------------------------------------------------------------------------

TEST_F(InputTest, JoystickPositionsScaleToAThousandWithADeadBand) {
    // Set before the start. The reads then go through joyGetPosEx, which is why that call's
    // failure below clears the state.
    g_inputState.joystickApiMode = 1;
    ptest::AttachPad({"Two", 2, 24});
    // The four-axis pad is the second one found, so it is reported with hasZAndR set and read as
    // pad index 1.
    const int both = ptest::AttachPad({"Four", 4, 24});
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    EXPECT_NE(Log().find("入力関連の初期化をしました\r\n"), std::string::npos);
    ASSERT_EQ(g_inputState.padCount, 2);
    EXPECT_EQ(g_inputState.pads[0].hasZAndR, 0);
    EXPECT_EQ(g_inputState.pads[1].hasZAndR, 1);
    // Positions are 0..0xFFFF, and 32768 is taken off to make the raw axis value. 0x6000..0xA000
    // reads 0. 0x5000 lies 0x1000 below the band's edge, a sixth of the 0x6000 span down to 0,
    // which fits -1000/6 truncated to -166.
    const std::pair<int, LONG> cases[] = {{0, -1000},    {0x5000, -166}, {0x6000, 0}, {0x7000, 0}, {0x7FFF, 0},
                                          {0xA000, 0},   {0xB000, 166},  {0xFFFF, 1000}};
    for (auto [position, expected] : cases) {
        // All four axes get the same value, so X, Y, Z and R share one expectation.
        for (int axis = 0; axis < 4; axis++) ptest::SetPadAxis(both, axis, position - 32768);
        const DIJOYSTATE state = Locked([] {
            UpdatePadState(1);
            return g_inputState.pads[1].state;
        });
        EXPECT_EQ(state.lX, expected) << "position " << position;
        EXPECT_EQ(state.lY, expected) << "position " << position;
        EXPECT_EQ(state.lZ, expected) << "Z with both Z and R, position " << position;
        EXPECT_EQ(state.lRz, expected) << "R with both, position " << position;
    }
    ptest::SetPadButton(both, 3, true);
    // With the last position 0xFFFF, both X and Y are at their maximum, and button 3 gives 0x10 <<
    // 3 = 0x80.
    EXPECT_EQ(Bits(2), 0x4 | 0x1 | 0x80) << "right (X), down (Y) and button 3";
    // The next read fails, and the whole state, buttons included, is expected to come back zeroed
    // rather than kept.
    ptest::FailCall("joyGetPosEx");
    const DIJOYSTATE cleared = Locked([] {
        UpdatePadState(1);
        return g_inputState.pads[1].state;
    });
    EXPECT_EQ(cleared.lX, 0) << "a failed read clears the state";
    EXPECT_EQ(cleared.rgbButtons[3], 0);
    ApiTerminateLibrary();
    EXPECT_NE(Log().find("入力関連の終了処理... 完了\r\n"), std::string::npos);
}

// ---- the key translation table ----------------------------------------------------------------------------

TEST_F(InputTest, EveryTranslatedKeyReadsHeldBothWays) {
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    ASSERT_NE(g_inputState.keyboard, nullptr);
    // Keys are checked once through DirectInput and once from Windows' own key state, chosen by
    // windowsKeysOnly.
    for (bool windowsOnly : {false, true}) {
        Locked([windowsOnly] { return g_inputState.windowsKeysOnly = windowsOnly ? 1 : 0; });
        // Every entry is pressed and then released, and both states are checked, so a flag left
        // over from one key cannot pass the next.
        for (const KeyTranslation& key : kKeyTranslation) {
            Keys({key.dik}, true);
            EXPECT_EQ(Held(key.dik), 1) << std::hex << "VK " << key.virtualKey << " DIK " << key.dik
                                        << (windowsOnly ? " from Windows' state" : " through DirectInput");
            Keys({key.dik}, false);
            EXPECT_EQ(Held(key.dik), 0) << std::hex << "DIK " << key.dik;
        }
    }
    // Codes just outside the 256-entry DirectInput key range read as not held, rather than
    // indexing past the table.
    EXPECT_EQ(Held(-1), 0) << "a code outside the table";
    EXPECT_EQ(Held(256), 0);
}

// ---- reads once per millisecond ----------------------------------------------------------------------------

TEST_F(InputTest, TheKeyboardIsReadOncePerMillisecondUnlessItsEventIsSignalled) {
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    // With a step of 0, reading the clock no longer moves it, so two queries can fall in the same
    // millisecond.
    ptest::SetFastClockReadStep(0);  // the clock stands still between the test's own steps
    // AdvanceFastClock counts microseconds (1000 is one millisecond below), so this moves 5 ms on
    // and the first query reads fresh.
    ptest::AdvanceFastClock(5000);
    const auto reads = [] { return ptest::GetDeviceReadCount(ptest::InputDevice::Keyboard); };
    const int start = reads();
    Held(DIK_Z);
    Held(DIK_Z);
    EXPECT_EQ(reads(), start + 1) << "two queries in one millisecond";
    // A key change signals the keyboard event, which forces a read within the same millisecond.
    Keys({DIK_Z}, true);
    EXPECT_EQ(Held(DIK_Z), 1) << "the key's change signalled the event";
    EXPECT_EQ(reads(), start + 2);
    ptest::AdvanceFastClock(1000);
    // In a new millisecond the read fails once; the library acquires the device and reads again,
    // giving two more reads, and Z is still held.
    ptest::FailCall("GetDeviceState:Keyboard");
    EXPECT_EQ(Held(DIK_Z), 1);
    EXPECT_EQ(reads(), start + 4) << "a failed read acquires once and reads again";
    // Puts back the 1 ms step that the other tests rely on.
    ptest::SetFastClockReadStep(1000);
}

// ---- start-up and its failures --------------------------------------------------------------------------

TEST_F(InputTest, AGoodStartLogsTheDirectInputBlock) {
    ptest::AttachPad({"Pad One"});
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    std::string lines = LogLines(0);
    // The block runs from its header to the closing line. The closing line itself is left out of
    // the exact comparison.
    size_t begin = lines.find("DirectInput関係初期化処理");
    size_t end = lines.find("DirectInput 関連の初期化は正常に終了しました\n");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(lines.substr(begin, end - begin),
              "DirectInput関係初期化処理\n"
              "\tDirectInputオブジェクトの取得中... 成功\n"
              "\t\t引き続き初期化処理... 初期化成功\n"
              "\tジョイパッドの初期化... \n"
              "\t入力装置を見つけました\n"
              "\t\tデバイスの登録名:Pad One\n"
              "\t\tデバイスの製品登録名:Pad One\n"
              "\tジョイパッドの追加は正常に終了しました\n"
              "\tジョイパッドの初期化は正常に終了しました\n"
              "\tマウスデバイスの初期化... 初期化成功\n"
              "\tキーボードデバイスの初期化... 初期化成功\n");
    // The character before the header is a newline, so the header is not indented.
    EXPECT_EQ(lines[begin - 1], '\n') << "at the start-up's own level";
}

struct StartCase {
    // Call name given to FailCall; empty means no fault.
    const char* fault;
    // Which call of that name fails, counting from 1.
    int nth;
    // Expected return of InitializeInputSystem. A keyboard-event failure still starts and returns
    // 1.
    int result;
    const char* logged;
    int pads;
    // Instance name of pad 0 after the start. It shows which pad a fault dropped.
    const char* firstPad;
};

TEST_F(InputTest, StartUpFailuresGiveTheirResultAndLine) {
    // Nine pads are attached, yet a clean start keeps 8 of them.
    for (int i = 1; i <= 9; i++) ptest::AttachPad({"Pad " + std::to_string(i)});
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    // A pad fault on the first call drops Pad 1, so Pad 2 comes first and the count stays 8. The Y
    // dead-zone fault on the second call drops Pad 2, which leaves Pad 1 first.
    const StartCase cases[] = {
        {"", 1, 0, "ジョイパッドの追加は正常に終了しました", 8, "Pad 1"},
        {"CreateDirectInput", 1, -1, "DirectInputオブジェクトの取得中... 取得に失敗\n", 0, ""},
        {"DirectInputInitialize", 1, -1, "\t\t引き続き初期化処理... 初期化に失敗\n", 0, ""},
        {"SetEventNotification:Keyboard", 1, 1,
         "\tキーボードデバイスの初期化... キーボードイベントのセットアップが失敗しました\n\t初期化成功\n", 8, "Pad 1"},
        {"SetProperty:Pad:RangeX", 1, 0, "\tジョイパッドデバイスのＸ軸関係の設定に失敗しました\n", 8, "Pad 2"},
        {"SetProperty:Pad:DeadZoneY", 2, 0, "\tジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n", 8, "Pad 1"},
        {"SetDataFormat:Pad", 1, 0, "\tジョイパッドデバイスではありませんでした、又は設定に失敗しました\n", 8, "Pad 2"},
        {"SetCooperativeLevel:Pad", 1, 0, "\tジョイパッドデバイスの協調レベルの設定に失敗しました\n", 8, "Pad 2"},
        {"SetEventNotification:Pad", 1, 0, "\tジョイパッドイベントのセットアップが失敗しました\n", 8, "Pad 2"},
        {"CreateDeviceEx:Pad", 1, 0, "\t入力装置の取得に失敗しました\n", 8, "Pad 2"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case ends the input first and checks that no device object is left, so every start
        // begins from nothing.
        Locked([] { return TerminateInputSystem(); });
        EXPECT_EQ(ptest::GetLiveInputObjects(), 0);
        // Only this start's lines are compared.
        const size_t before = Log().size();
        if (c.fault[0] != '\0') ptest::FailCall(c.fault, c.nth);
        EXPECT_EQ(Locked([] { return InitializeInputSystem(); }), c.result);
        // Clears any fault that did not fire, so it cannot strike in the next case.
        ptest::ClearFaults();
        const std::string lines = LogLines(before);
        EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
        EXPECT_EQ(g_inputState.padCount, c.pads);
        if (c.pads > 0) {
            DIDEVICEINSTANCEA info = {};
            info.dwSize = sizeof info;
            g_inputState.pads[0].device->GetDeviceInfo(&info);
            EXPECT_STREQ(info.tszInstanceName, c.firstPad);
        }
        // For results that are not failures, the closing line is expected right after a newline,
        // with no tab, at the start-up's level.
        if (c.result >= 0) {
            EXPECT_NE(lines.find("\nDirectInput 関連の初期化は正常に終了しました\n"), std::string::npos)
                << "the indentation comes back: " << lines;
        }
        // Every line after the block, and after a failure, is back at the start-up's level.
        const size_t after = Log().size();
        // A line written after the start must come out with no tab, which shows the indentation
        // was restored.
        Locked([] { return WriteLog("次の行\n"); });
        EXPECT_EQ(LogLines(after), "次の行\n");
    }
    // Leaves the input started for the fixture's end.
    Locked([] { return InitializeInputSystem(); });
}

TEST_F(InputTest, FailingMouseOrKeyboardSetUpEndsTheProcess) {
    const std::pair<const char*, const char*> cases[] = {
        {"CreateDeviceEx:Mouse", "マウスデバイスの取得に失敗しました"},
        {"SetDataFormat:Mouse", "マウスデバイスのデータ形式の設定に失敗しました"},
        {"SetCooperativeLevel:Mouse", "マウスデバイスの協調レベルの設定に失敗しました"},
        {"CreateDeviceEx:Keyboard", "キーボードデバイスの取得に失敗しました"},
        {"SetDataFormat:Keyboard", "キーボードデバイスのデータ形式の設定に失敗しました"},
        {"SetCooperativeLevel:Keyboard", "キーボードデバイスの協調レベルの設定に失敗しました"},
    };
    // Each fault must end the process with code 255, and the reason must be in the log the child
    // wrote.
    for (auto [fault, text] : cases) {
        SCOPED_TRACE(fault);
        // The child is forked (the default style), so it writes this test's folder.
        EXPECT_EXIT(
            {
                ptest::FailCall(fault);
                ApiInitializeLibrary();
            },
            ::testing::ExitedWithCode(255), "");
        EXPECT_NE(Log().find(std::string(text) + "\r\n"), std::string::npos);
    }
}

TEST_F(InputTest, AQueryBeforeTheStartStartsTheInputAndReportsNothing) {
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    // Z is held before the input ends, so the lazy start's own query can be told apart from the
    // one after it.
    Keys({DIK_Z}, true);
    Locked([] { return TerminateInputSystem(); });
    // This query starts the input but reports 0.
    EXPECT_EQ(Held(DIK_Z), 0) << "the start-up's own query";
    EXPECT_NE(g_inputState.directInput, nullptr);
    // The next query reads the device that the lazy start opened.
    EXPECT_EQ(Held(DIK_Z), 1);

    Locked([] { return TerminateInputSystem(); });
    ptest::FailCall("CreateDirectInput");
    // With DirectInput failing to create, the pad bits are 0 and no object is kept.
    EXPECT_EQ(Bits(0x1001), 0) << "DirectInput failing: no bits, however the start went";
    EXPECT_EQ(g_inputState.directInput, nullptr);

    // With WM_CLOSE posted nothing starts; the keyboard then comes from Windows.
    g_windowSystem.closePosted = 1;
    EXPECT_EQ(Held(DIK_Z), 1);
    EXPECT_EQ(g_inputState.directInput, nullptr);
    g_windowSystem.closePosted = 0;
}

// ---- focus --------------------------------------------------------------------------------------------------

TEST_F(InputTest, AnInactiveWindowKeepsThePadsLastStateUntilActivationAcquiresAgain) {
    // Window mode with runAlways, so queries go ahead while the window has no focus.
    ApiChangeWindowMode(1);
    g_windowSystem.runAlways = 1;  // queries and reads do not wait for the focus
    const int pad = ptest::AttachPad({"Pad"});
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    ptest::SetPadAxis(pad, 0, 32767);
    EXPECT_EQ(Bits(1), 0x4);
    ptest::InjectFocus(GetMainWindowHwnd(), false);
    ApiProcessMessage();
    ASSERT_EQ(IsWindowActive(), 0);
    ptest::SetPadAxis(pad, 0, -32768);
    // After focus is lost the device read fails, so the bits keep the last right (0x4) even though
    // the axis now points left.
    EXPECT_EQ(Bits(1), 0x4) << "the read fails: the last state stays";
    EXPECT_EQ(Bits(1), 0x4);
    ptest::InjectFocus(GetMainWindowHwnd(), true);
    ApiProcessMessage();
    // Activation acquires the pad again, and the new left position (0x2) is read.
    EXPECT_EQ(Bits(1), 0x2) << "activation acquired the pad again";
}

// ---- vibration ------------------------------------------------------------------------------------------------

class VibrationTest : public InputTest {
protected:
    // Every vibration test starts with the library running and exactly one pad, the one attached
    // here.
    void SetUp() override {
        InputTest::SetUp();
        pad = ptest::AttachPad({"Rumble", 2, 8, 0, true});
        ASSERT_EQ(ApiInitializeLibrary(), 0);
        ASSERT_EQ(g_inputState.padCount, 1);
    }
    // The fake device's sine and constant-force effects: running or not.
    std::pair<bool, bool> Running() {
        std::vector<ptest::PadEffectRecord> effects = ptest::GetPadEffects(pad);
        // Effect 0 is the sine and effect 1 the constant force; at() throws if the pad has fewer
        // than two.
        return {effects.at(0).running, effects.at(1).running};
    }
    int pad = 0;
};

TEST_F(VibrationTest, TheEffectsFollowStatePowerAndFocus) {
    std::vector<ptest::PadEffectRecord> effects = ptest::GetPadEffects(pad);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].kind, "sine");
    // DirectInput effect times are in microseconds: a 1.5 s period, 0.5 s attack and 1 s fade,
    // with an endless duration.
    EXPECT_EQ(effects[0].period, 1500000u);
    EXPECT_EQ(effects[0].attackTime, 500000u);
    EXPECT_EQ(effects[0].fadeTime, 1000000u);
    EXPECT_EQ(effects[0].magnitude, 10000);
    EXPECT_EQ(effects[0].duration, INFINITE);
    EXPECT_EQ(effects[1].kind, "constant");
    EXPECT_EQ(effects[1].magnitude, 10000);
    EXPECT_EQ(effects[1].gain, 10000u);

    struct Case {
        int state, power, active;
        bool sine, constant;
    };
    // Power above 5000 runs the sine as well, while 5000 runs only the constant force. State 0 or
    // an inactive window stops both, and the last case shows they start again.
    const Case cases[] = {
        {1, 10000, 1, true, true}, {1, 5001, 1, true, true}, {1, 5000, 1, false, true},
        {0, 10000, 1, false, false}, {1, 10000, 0, false, false}, {1, 10000, 1, true, true},
    };
    for (const Case& c : cases) {
        // Under the lock throughout: the message thread's timers apply the state too.
        std::pair<bool, bool> running = Locked([&] {
            g_inputState.pads[0].vibrationState = c.state;
            g_inputState.pads[0].vibrationPower = c.power;
            // A negative duration is endless, so the timers cannot halt the pad during these
            // cases.
            g_inputState.pads[0].vibrationDuration = -1;
            g_windowSystem.active = c.active;
            ApplyPadVibration();
            std::pair<bool, bool> now = Running();
            // The window is made active again before the lock is released, so the message thread
            // never applies the inactive state.
            g_windowSystem.active = 1;
            return now;
        });
        EXPECT_EQ(running, std::make_pair(c.sine, c.constant))
            << "state " << c.state << " power " << c.power << " active " << c.active;
    }
    // Halting stops both effects but leaves the power as it was.
    EXPECT_EQ(Locked([] { return HaltPadVibration(0x1001); }), 0);
    EXPECT_EQ(Running(), std::make_pair(false, false));
    EXPECT_EQ(g_inputState.pads[0].vibrationPower, 10000);
}

// The message thread runs the timers too, also while the window is inactive: a vibration
// whose time is up is halted there and then, without waiting for the window to come back.
TEST_F(VibrationTest, TheTimerHaltsAVibrationWhileTheWindowIsInactive) {
    ptest::SetFastClockReadStep(0);
    std::atomic<bool> returned{false}, woken{false};
    // Should the timer wait for the window, the window turns active after 5 s (scaled) and the
    // wait ends.
    std::thread watch([&] {
        // Polls every millisecond until the test returns or the scaled limit passes.
        for (int64_t ms = 0; !returned && ms < qztest::ScaledLimit(5000); ++ms) usleep(1000);
        if (!returned) {
            woken = true;
            // Written atomically, because the locked block below may be waiting on this flag.
            __atomic_store_n(&g_windowSystem.active, 1, __ATOMIC_RELEASE);
        }
    });
    // Under the lock throughout, so that the message thread never sees the inactive window.
    const int state = Locked([] {
        PadRecord& p = g_inputState.pads[0];
        p.vibrationState = 1;
        p.vibrationPower = 10000;
        p.vibrationDuration = 100;
        p.vibrationTimeSoFar = 0;
        // The vibration is counted from now, so exactly 100 ms must pass.
        p.lastVibrationTick = GetMillisecondTime(0);
        ApplyPadVibration();
        g_windowSystem.active = 0;
        // The clock moves forward by the whole duration while the window is inactive.
        ptest::AdvanceFastClock(100 * 1000ull);
        UpdatePadVibrationTimers();
        const int halted = p.vibrationState;
        g_windowSystem.active = 1;
        // Applying again with the window active makes the effects follow the halted state.
        ApplyPadVibration();
        return halted;
    });
    returned = true;
    watch.join();
    EXPECT_FALSE(woken) << "the timer waited for the window";
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Running(), std::make_pair(false, false));
}

TEST_F(VibrationTest, TimersHaltAtTheDurationButNeverAnEndlessVibration) {
    ptest::SetFastClockReadStep(0);
    // tickOffset moves the last tick away from now.
    const auto start = [](int duration, int tickOffset) {
        Locked([=] {
            PadRecord& p = g_inputState.pads[0];
            p.vibrationState = 1;
            p.vibrationPower = 10000;
            p.vibrationDuration = duration;
            p.vibrationTimeSoFar = 0;
            p.lastVibrationTick = GetMillisecondTime(0) + tickOffset;
            return ApplyPadVibration();
        });
    };
    // Advances the clock by whole milliseconds, runs the timers under the lock and returns the
    // state.
    const auto tick = [](int ms) {
        ptest::AdvanceFastClock(ms * 1000ull);
        return Locked([] {
            UpdatePadVibrationTimers();
            return g_inputState.pads[0].vibrationState;
        });
    };
    start(100, 0);
    // After 99 ms the vibration still runs; the 100th millisecond halts it.
    EXPECT_EQ(tick(99), 1);
    EXPECT_EQ(tick(1), 0) << "at the duration";
    EXPECT_EQ(Running(), std::make_pair(false, false));

    start(-1, 0);
    EXPECT_EQ(tick(100000), 1) << "a negative duration runs until stopped";

    // A last tick ahead of now counts from now: a millisecond later nothing has passed.
    const int soFar = Locked([] {
        PadRecord& p = g_inputState.pads[0];
        p.vibrationState = 1;
        p.vibrationDuration = 100;
        p.vibrationTimeSoFar = 0;
        p.lastVibrationTick = GetMillisecondTime(0) + 5000;
        ptest::AdvanceFastClock(1000);
        UpdatePadVibrationTimers();
        return p.vibrationTimeSoFar;
    });
    // Time is then counted from this update, so 99 more ms keep it running and 1 more halts it.
    EXPECT_EQ(soFar, 0);
    EXPECT_EQ(tick(99), 1);
    EXPECT_EQ(tick(1), 0);
    ptest::SetFastClockReadStep(1000);
}

TEST_F(VibrationTest, TheEndLeavesNoDeviceEffectOrEvent) {
    // The handles are copied before the end, so they can be checked afterwards.
    std::vector<HANDLE> events = {g_inputState.keyboardEvent, g_inputState.pads[0].event};
    for (HANDLE event : events) ASSERT_NE(event, nullptr);
    EXPECT_GT(ptest::GetLiveInputObjects(), 0);
    ASSERT_EQ(ApiTerminateLibrary(), 0);
    EXPECT_EQ(ptest::GetLiveInputObjects(), 0);
    // A closed handle cannot be waited on.
    for (HANDLE event : events) EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED) << "closed";
    std::vector<ptest::PadEffectRecord> effects = ptest::GetPadEffects(pad);
    EXPECT_TRUE(effects[0].released && effects[1].released);
    EXPECT_NE(Log().find("DirectInput 関連の終了処理... 完了\r\n"), std::string::npos);
}

// ---- scripts --------------------------------------------------------------------------------------------------

TEST_F(InputTest, AScriptDrivesThePadBitsFrameByFrame) {
    // Scan code 0x2C is DIK_Z. Frame 103 moves the axis to centre and lets go of Z in the same
    // frame.
    qztest::WriteWholeFile(dir.file("play.txt"),
                           "# frame device event\n"
                           "100 pad1 axis0 -32768\n"
                           "101 key 2C 1\n"
                           "102 pad1 button1 1\n"
                           "103 pad1 axis0 0\n"
                           "103 key 2C 0\n");
    ASSERT_TRUE(ptest::SetInputScript(dir.file("play.txt")));
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    // Start-up's own writes to the screen count as presented frames; start the script's
    // events at a frame past them.
    ASSERT_LT(ptest::GetInputFrame(), 100);
    EXPECT_EQ(Bits(0x1001), 0);
    ptest::AdvanceInputFrames(100 - ptest::GetInputFrame());
    ApiProcessMessage();
    // Frame 100 holds left, 101 adds Z (0x10), 102 adds button 1 (0x20), and from 103 only the
    // button is left.
    const int expected[] = {0x2, 0x2 | 0x10, 0x2 | 0x10 | 0x20, 0x20, 0x20};
    for (int frame = 0; frame < 5; frame++) {
        EXPECT_EQ(Bits(0x1001), expected[frame]) << "frame " << frame;
        ptest::AdvanceInputFrames(1);  // the present
        ApiProcessMessage();
    }
}

}  // namespace

}  // namespace QzInput_test
