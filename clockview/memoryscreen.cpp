// SPDX-License-Identifier: MIT
#include "clockview/memoryscreen.h"

#include "zebkit/buslink.h"
#include "clockview/calendar.h"
#include "clockview/discovery.h"
#include "clockview/display.h"
#include "clockview/frame.h"
#include "keys.h"
#include "clockview/liveclock.h"
#include "clockview/programend.h"
#include "clockview/registereditor.h"

namespace clockview {

// Runs the home screen as a polling loop: run resets the shared state, finds a device, draws the
// screen and repeats pass until a ProgramEnd exception reaches it. Each pass takes at most one
// keystroke, then calls clocktick, which either draws the clock or looks for a new second. Reads,
// writes and drawing share one page buffer, so a block must be drawn before the next read replaces
// its bytes. The cursor doubles as the typing position, so code that draws elsewhere either
// restores it or empties the field.
std::uint8_t currentpage = 0;
buttons::PageBuffer pagebuffer{};
buslink::Truth pageanswered = 0;
buttons::AuthBytes authbytes{};

void readintobuffer(std::uint8_t page) { pageanswered = buttons::readpage(page, pagebuffer); }
std::array<char, entrysize> entrytext{};
std::uint8_t entrycount = 0;
std::uint8_t lastsecond = 0;
bool clockdue = false;

namespace {

// Equals blockcolumn[scratchblock] + asciioffset, 9 + 49; fieldrow likewise matches that block's
// row. Moving the block means changing these as well.
constexpr int fieldcolumn = 58;  // the scratch block's ASCII half
constexpr int fieldrow = 13;
constexpr int asciioffset = 49;  // from the block's hex half
constexpr int rowbytes = 16;

// C4h is the horizontal line.
constexpr char scratchrule[] = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
constexpr char pagerule[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

// Bytes shown as their own character; the rest as the placeholder.
constexpr std::uint8_t firstshown = 0x1A;
constexpr std::uint8_t lastshown = 0x7F;

void writeserial() {
  con().cputs("SERIAL NUMBER: [ ");
  const buslink::RomData& rom = buslink::romimage();
  // Byte 0, the family code, is left out.
  for (int i = 1; i <= 6; ++i) con().cprintf("%2.2X ", rom[i]);
  con().cputs("]");
}

// Sixteen hex cells of three columns take 48, so the ASCII half at offset 49 stands one blank
// column further right.
void blockrowat(int column, int row, int first) {
  con().gotoxy(column, row);
  for (int i = first; i < first + rowbytes; ++i) con().cprintf("%2.2X ", pagebuffer[i]);
  con().gotoxy(column + asciioffset, row);
  for (int i = first; i < first + rowbytes; ++i) {
    const std::uint8_t byte = pagebuffer[i];
    // Control codes such as 08h and 0Ah would move the cursor and break up the row.
    if (byte >= firstshown && byte <= lastshown) {
      con().cprintf("%c", byte);
    } else {
      con().cputs(".");
    }
  }
}

void emptyfield() {
  entrycount = 0;
  con().gotoxy(fieldcolumn, fieldrow);
}

// The clock is drawn in this same pass.
void restarttick() {
  con().gettime(clocktime);
  lastsecond = clocktime.second;
  clockdue = true;
}

void redraw() {
  memoryframe();
  memoryscreen();
}

// The first character wipes both rows of the field, which until then show the scratch block's
// ASCII text.
void typed(int key) {
  if (entrycount == 0) {
    entrytext.fill(' ');
    con().cputs("                ");
    con().gotoxy(fieldcolumn, fieldrow + 1);
    con().cputs("                ");
    con().gotoxy(fieldcolumn, fieldrow);
  }
  // The 33rd character and later are dropped.
  if (entrycount >= entrysize) return;
  con().cprintf("%c", key);
  entrytext[entrycount++] = static_cast<char>(key);
  if (entrycount == rowbytes) con().gotoxy(fieldcolumn, fieldrow + 1);
}

void backspace() {
  if (entrycount == 0) return;
  // Restoring the space keeps the unused tail of entrytext blank, as enter relies on.
  entrytext[--entrycount] = ' ';
  // Back from the second row: just behind the first.
  if (entrycount == rowbytes - 1) con().gotoxy(fieldcolumn + rowbytes, fieldrow);
  // Steps back, blanks the cell and steps back again. From 16 characters the cursor first goes to
  // column 74 of the first row, so column 73 is erased.
  con().cprintf("%c %c", backspacekey, backspacekey);
}

void enter() {
  // On the register page the typed text stays in the field, and can still be entered after turning
  // to a memory page.
  if (currentpage == buttons::registerpage || entrycount == 0) return;
  // All 32 bytes are replaced, whatever the clock's register read left in the buffer. Typing AB
  // gives 41h, 42h and thirty spaces.
  for (int i = 0; i < entrysize; ++i) pagebuffer[i] = static_cast<std::uint8_t>(entrytext[i]);
  pageanswered = buttons::writepage(currentpage, pagebuffer, authbytes);
  drawblock(scratchblock);
  drawblock(pageblock);
  emptyfield();
}

void turnpage(int step) {
  // Adding 17 keeps the sum from going negative: page 0 with step -1 gives 16, and page 16 with
  // step 1 gives 34 % 17 = 0.
  currentpage = static_cast<std::uint8_t>((currentpage + step + buttons::registerpage + 1) % (buttons::registerpage + 1));
  // The cursor is put back afterwards so that a half-typed entry can go on.
  const int column = con().wherex();
  const int row = con().wherey();
  readintobuffer(currentpage);
  drawblock(pageblock);
  con().gotoxy(column, row);
}

void extended(int scan) {
  switch (scan) {
    case alttscan:
      // Esc inside the editor throws ProgramEnd, so the steps below run only after Alt-T.
      registereditor();
      // Set before redraw, which reads and shows whichever page is current.
      currentpage = buttons::registerpage;
      redraw();
      emptyfield();
      break;
    case f1scan:
      showlegend();
      redraw();
      emptyfield();
      break;
    case upscan:
    case downscan:
      if (scan == upscan) {
        nextcompatible();
      } else {
        prevcompatible();
      }
      redraw();
      restarttick();
      // Comes after the drawing, which has moved the cursor and overwritten any typed text.
      emptyfield();
      break;
    case pageupscan:
      turnpage(1);
      break;
    case pagedownscan:
      turnpage(-1);
      break;
    default:
      break;
  }
}

void clocktick() {
  if (clockdue) {
    const int column = con().wherex();
    const int row = con().wherey();
    // showclock loads the button's time into clocktime, so the PC's second is kept apart in
    // lastsecond and clocktime is polled afresh in a later pass.
    showclock();
    con().gotoxy(column, row);
    clockdue = false;
    return;
  }
  con().gettime(clocktime);
  if (clocktime.second != lastsecond) {
    lastsecond = clocktime.second;
    clockdue = true;
  }
}

void pass() {
  (void)buslink::keyclose();
  (void)buslink::keyopen();
  if (con().kbhit()) {
    const int key = con().getch();
    switch (key) {
      case extendedkey:
        extended(con().getch());
        break;
      case backspacekey:
        backspace();
        break;
      case enterkey:
        enter();
        break;
      case esckey:
        con().window(1, 1, 80, 25);
        con().clrscr();
        (void)buslink::keyclose();
        // Throws, so control neither falls into default nor reaches clocktick.
        endprogram(0);
      default:
        typed(key);
        break;
    }
  }
  clocktick();
}

// As a new process has them.
void resetstate() {
  // These globals outlive a call to run, so a second run in the same process would otherwise
  // inherit them.
  deviceposition = 0;
  compatiblecount = 0;
  currentpage = 0;
  pagebuffer.fill(0);
  entrytext.fill(0);
  entrycount = 0;
  lastsecond = 0;
  clockdue = false;
  clocktime = TimeRecord{};
  clockdate = DateRecord{};
  clockvalue = 0;
  pageanswered = 0;
  authbytes.fill(0);
  resetliveclock();
  reseteditor();
}

}  // namespace

// The page number comes from currentpage but the bytes from pagebuffer, so the caller must have
// loaded the matching page. The cursor is left after the last character drawn.
void drawblock(int block) {
  con().gotoxy(1, 10);
  centretext("SCRATCH PAGE");
  con().gotoxy(1, 11);
  centretext(scratchrule);
  if (block == pageblock) {
    con().gotoxy(30, 17);
    con().cprintf("SECURE MEMORY PAGE # %02d", currentpage);
    con().gotoxy(30, 18);
    con().cputs(pagerule);
  }
  blockrowat(blockcolumn[block], blockrow[block], 0);
  blockrowat(blockcolumn[block], blockrow[block] + 1, rowbytes);
}

void memoryscreen() {
  con().gotoxy(22, 2);
  writeserial();
  con().gotoxy(11, 4);
  con().cputs("REAL TIME CLOCK:");
  // The scratchpad must be drawn before readintobuffer puts the page into the same buffer.
  buttons::readscratch(pagebuffer, authbytes);
  drawblock(scratchblock);
  readintobuffer(currentpage);
  drawblock(pageblock);
}

void serialheader() {
  con().window(1, 1, 80, 2);
  con().clrscr();
  con().gotoxy(22, 1);
  writeserial();
}

int run() {
  resetstate();
  try {
    startup();
    redraw();
    restarttick();
    emptyfield();
    for (;;) pass();
  } catch (const ProgramEnd& end) {
    // Every ProgramEnd arrives here. When startup or nocompatible ends the program, finish has
    // already been called once before its message.
    con().finish();
    return end.status;
  }
}

}  // namespace clockview
