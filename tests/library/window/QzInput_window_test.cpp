// Input on a real SDL display (under Xvfb): an SDL virtual joystick read as pad 1, and
// key and text events pushed through SDL's own queue.
#include <SDL.h>

#include <string>

#include "../LibraryFixture.h"
#include "QzInput.h"
#include "QzInputKey.h"
#include "QzWinWindow.h"
#include "platform/dinput.h"

namespace QzInput_window_test {

namespace {

using SdlInputTest = LibraryTest;

TEST_F(SdlInputTest, AVirtualJoysticksStickAndButtonsReachThePadBits) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    // The virtual pad has 2 axes, 4 buttons and no hats, and it is attached before the library
    // starts, so the start finds it as its one pad, numbered 1.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    ApiChangeWindowMode(1);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    EXPECT_EQ(g_inputState.padCount, 1);

    SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
    SDL_JoystickSetVirtualAxis(joystick, 1, 20000);
    SDL_JoystickSetVirtualButton(joystick, 1, SDL_PRESSED);
    ApiProcessMessage();  // the main thread's pump reads SDL's joysticks
    // At 38, axis 0 is back at 0 and button 1 is released, yet 0x1 stays, so 0x1 comes from axis 1
    // at 20000. The other two bits, 0x2 and 0x20, come from axis 0 at its minimum and from button
    // 1.
    EXPECT_EQ(Locked([] { return GetPadInputBits(1); }), 0x2 | 0x1 | 0x20);
    SDL_JoystickSetVirtualAxis(joystick, 0, 0);
    SDL_JoystickSetVirtualButton(joystick, 1, SDL_RELEASED);
    ApiProcessMessage();
    EXPECT_EQ(Locked([] { return GetPadInputBits(1); }), 0x1);

    EXPECT_EQ(ApiTerminateLibrary(), 0);
    // The test's own joystick outlasts the library's end.
    EXPECT_TRUE(SDL_JoystickGetAttached(joystick));
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    // This is 0 only if the library gave back all it took of SDL, since the test has just quit the
    // one subsystem it started itself.
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST_F(SdlInputTest, PushedKeyAndTextEventsReachTheKeyFlagAndTheCharacterBuffer) {
    ApiChangeWindowMode(1);
    ASSERT_EQ(ApiInitializeLibrary(), 0);
    HWND window = GetMainWindowHwnd();
    ptest::InjectKey(window, ptest::key::Z, true);
    ptest::InjectText(window, reinterpret_cast<const char*>(u8"zア"));
    // Injected events pass through SDL's queue, so a few pumps are given for the key and both
    // characters to land.
    for (int i = 0; i < 5; i++) ApiProcessMessage();
    EXPECT_EQ(Locked([] { return GetKeyPressFlag(DIK_Z); }), 1);
    const std::string ring = Locked([] {
        std::string bytes;
        // The ring is read from its read to its write position, wrapping at kInputRingSlots,
        // without moving the read position. The katakana fills two one-byte slots.
        for (int at = g_keyInput.readPosition; at != g_keyInput.writePosition; at = (at + 1) % kInputRingSlots)
            bytes += static_cast<char>(g_keyInput.ring[at]);
        return bytes;
    });
    EXPECT_EQ(ring, "z\x83\x41");
    ptest::InjectKey(window, ptest::key::Z, false);
    for (int i = 0; i < 5; i++) ApiProcessMessage();
    EXPECT_EQ(Locked([] { return GetKeyPressFlag(DIK_Z); }), 0);
}

}  // namespace

}  // namespace QzInput_window_test
