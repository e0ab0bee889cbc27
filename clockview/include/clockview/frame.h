// SPDX-License-Identifier: MIT
// The frame shared by the screens (title line, working window, status line) and the two
// full-screen text pages, the key legend and the write-protect warning.
#pragma once

namespace clockview {

// The two colour schemes.
inline constexpr int frametext = 4;   // red
inline constexpr int frameback = 7;   // light grey
inline constexpr int worktext = 14;   // yellow
inline constexpr int workback = 1;    // blue

inline constexpr char banner[] = "VELTRONIC KT6208/KT6241 DEMO PROGRAM -- SDK VER: 4.3";
inline constexpr char memorykeyline[] =
    "PGUP, PGDN => CHANGE PAGE        F1 => LEGEND        ESC => QUIT";
inline constexpr char anykeyprompt[] = "PRESS ANY KEY TO CONTINUE";

// Writes the text on the cursor's row from column (80 - length) / 2 + 1 of the window.
void centretext(const char* text);
// Screen row 24 in the frame colours, cleared; the caller centres its key line there.
void statusline();
// Screen row 1 in the frame colours, cleared, the banner centred.
void titleline();
// Screen rows 2-23 in the working colours; nothing is cleared.
void workwindow();
// The memory screen's frame; leaves the working window cleared, in force, cursor at 1,1.
void memoryframe();
// Full-screen pages over rows 1-24 in the colours in force; each returns after reading one
// key code, so an extended key leaves its scan code queued.
void showlegend();
void showwarning();

}  // namespace clockview
