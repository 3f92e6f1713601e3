// vorl-wil: the command-line companion of the image viewer, running batch operations on the same
// library core as the window.

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "platform/write_aside.h"
#include "vorl_version.h"

namespace vorl::cli {

// The one table behind the whole program: main finds the command to run here, UsageText prints its
// help from here, and ManPageCommands turns it into the manual's text. An entry holds the name,
// the argument line, the summary, the function to run, the description and the parameters, in that
// order. Entries are listed in the help and the manual in the order they stand here, and a new
// command needs no other registration in this program than its entry.
const std::vector<Command>& Commands() {
  // Built on the first call and kept until the program ends. The vector is const, so its entries
  // do not move, and the Command pointers main takes into it stay valid while they are passed on
  // to UsageText or used to run the command.
  static const std::vector<Command> commands = {
      {"info", "LIBRARY",
       "Lists the library type, the record count and every record's offset, size and placement.",
       RunInfo,
       "Prints the library type (1 or 2) and the record count, then one line per record with six "
       "tab-separated fields: the image number, the record's offset in the library file, its width "
       "and height in pixels, and its placement X and Y. The records are found by walking the "
       "library file; the index file is not read.",
       "LIBRARY\tthe library file (.wil)\n"},
      {"export", "LIBRARY IMAGE OUT.bmp [--invert] [--format bmp|png]",
       "Exports image IMAGE (numbered from 0) as an 8-bit bitmap or an indexed PNG, with its "
       "placement file in the Placements folder beside it.",
       RunExport,
       "Writes image IMAGE as an 8-bit bitmap with the built-in palette, as the viewer's Export "
       "does, and its placement X and Y to Placements/NAME.txt in the bitmap's folder (NAME: the "
       "bitmap's name without its extension). With --format png the picture is an indexed PNG "
       "holding the built-in palette and the record's indexes exactly, whatever OUT's extension. "
       "Existing files are replaced. An image without pixels, or one wider or higher than 2048, "
       "gives an empty (0-byte) file. Prints the paths of the two files written.",
       "LIBRARY\tthe library file (.wil)\n"
       "IMAGE\tthe image number, from 0\n"
       "OUT.bmp\tthe picture to write\n"
       "--invert\twrite palette index 0 as 255, as Invert Background shows it\n"
       "--format bmp|png\tthe picture's file format: an 8-bit BMP (default) or an indexed PNG\n"},
      {"import", "LIBRARY IMAGE IN.bmp [--map-colours [--dither]] [--no-undo]",
       "Imports an 8-bit bitmap or an indexed PNG of the image's size into image IMAGE, with the "
       "placement file beside it when there is a valid one.",
       RunImport,
       "Writes the pixels of IN.bmp into image IMAGE, as the viewer's Import does. The bitmap must "
       "have the record's width and height and 8 bits per pixel; its palette indexes are written "
       "as they are. When Placements/NAME.txt beside it holds a valid placement, its X and Y go "
       "into the record too; otherwise the record keeps its placement. The record is written in "
       "one piece, so a failure leaves it as it was. Prints the record's placement afterwards. "
       "IN.bmp may be a PNG instead (told by its content): an indexed one whose palette holds the "
       "built-in palette's colour at every index its pixels use is imported index for index. "
       "Any other picture (a 16-, 24- or 32-bit bitmap, a grey, RGB or RGBA PNG, another "
       "palette) is refused with 'Incorrect Colour Depth!', unless --map-colours: then a pixel "
       "whose colour the palette holds keeps that index (the record's own index where the "
       "palette repeats the colour), any other takes the nearest palette colour in OKLab, and a "
       "pixel with alpha below 128 takes index 0; the number of pixels that were not exact is "
       "printed.",
       "LIBRARY\tthe library file (.wil), opened for reading and writing\n"
       "IMAGE\tthe image number, from 0\n"
       "IN.bmp\tthe picture to import (BMP or PNG), usually one written by export\n"
       "--map-colours\tmap the colours of a picture that is not 8-bit indexed with the library's "
       "palette onto the palette\n"
       "--dither\twith --map-colours, spread each inexact pixel's error over its neighbours "
       "(Floyd-Steinberg)\n"
       "--no-undo\tmake the edit without keeping it in the undo journal (faster; it cannot be "
       "undone)\n"},
      {"export-range", "LIBRARY FIRST LAST OFFSET FOLDER [--invert] [--format bmp|png]",
       "Exports images FIRST to LAST into numbered folders under FOLDER, each file numbered with "
       "its image number plus OFFSET.",
       RunExportRange,
       "Exports images FIRST to LAST, as the viewer's Export Range does, to FOLDER/K/NNNNNN.bmp "
       "with the placement in FOLDER/K/Placements/NNNNNN.txt, where NNNNNN is the image number "
       "plus OFFSET padded with zeros to six characters. K is 0 for a range of up to 32,766 "
       "images; a larger range puts 255 images in each folder, counted from 0. Missing folders "
       "are created. The range must lie within the library; a LAST below FIRST exports nothing. "
       "With --format png each picture is an indexed PNG, NNNNNN.png, holding the built-in "
       "palette and the record's indexes exactly. Prints the number of images written.",
       "LIBRARY\tthe library file (.wil)\n"
       "FIRST\tthe first image to export, from 0\n"
       "LAST\tthe last image to export\n"
       "OFFSET\tadded to each image number to name its files; may be negative\n"
       "FOLDER\tthe base folder of the export tree\n"
       "--invert\twrite palette index 0 as 255, as Invert Background shows it\n"
       "--format bmp|png\tthe pictures' file format: 8-bit BMPs (default) or indexed PNGs\n"},
      {"build",
       "SOURCE_LIBRARY IMAGE_FOLDER END_IMAGE NEW.wil NEW.wix [--fast] [--map-colours "
       "[--dither]]",
       "Builds a new library and index from the export tree in IMAGE_FOLDER (images 0 to "
       "END_IMAGE), with the headers of SOURCE_LIBRARY and its index file.",
       RunBuild,
       "Builds a new library and index file, as the viewer's Build New Library does, from images 0 "
       "to END_IMAGE of an export tree laid out as export-range lays it out (offset 0); a missing "
       "or invalid placement file counts as 0, 0. The new files take SOURCE_LIBRARY's type and "
       "the headers of it and of its index file (the same path ending in wix, in any case), with "
       "the image count END_IMAGE + 1. Each image is NNNNNN.bmp or, when there is none, "
       "NNNNNN.png; where both exist the BMP is taken and a line says so. Every picture must be "
       "8-bit indexed (a PNG with the built-in palette's colours at the indexes it uses), unless "
       "--map-colours maps the others as import does (the source library's record of the same "
       "number decides between repeated colours); a line per mapped picture gives its inexact "
       "pixels. The build stops at the first picture that cannot be loaded or has another depth. "
       "Both files are written aside "
       "and put in place only when every image is written: a build that stops or fails leaves "
       "NEW.wil and NEW.wix as they were, and nothing beside them. Prints the number of images "
       "built.",
       "SOURCE_LIBRARY\tthe library that lends its type and headers; its .wix must exist\n"
       "IMAGE_FOLDER\tthe base folder of the export tree\n"
       "END_IMAGE\tthe number of the last image to build\n"
       "NEW.wil\tthe new library file, created or replaced; not a source file\n"
       "NEW.wix\tthe new index file, created or replaced; not a source file\n"
       "--fast\twrite each image's rows in one piece; the files are the same either way\n"
       "--map-colours\tmap the colours of pictures that are not 8-bit indexed with the library's "
       "palette onto the palette\n"
       "--dither\twith --map-colours, spread each inexact pixel's error over its neighbours "
       "(Floyd-Steinberg)\n"},
      {"merge", "LIBRARY OTHER_LIBRARY [--no-undo]",
       "Appends the images of OTHER_LIBRARY (of the same type) to LIBRARY, and their entries to "
       "LIBRARY's index file when there is one.",
       RunMerge,
       "Appends the records of OTHER_LIBRARY, exactly as stored, to LIBRARY and sets its image "
       "count to the new total, as the viewer's Merge does. OTHER_LIBRARY is only read and must be "
       "of the same type. When LIBRARY's index file (the same path ending in wix, in any case) "
       "exists, it must hold one entry per record and gets one per appended record. A file that "
       "ends inside its last record is refused. All or nothing: when a write "
       "fails, both files are put back as they were.",
       "LIBRARY\tthe library to append to, opened for reading and writing\n"
       "OTHER_LIBRARY\tthe library whose records are appended\n"
       "--no-undo\tmake the edit without keeping it in the undo journal (faster; it cannot be "
       "undone)\n"},
      {"remap", "LIBRARY START END FROM:TO [FROM:TO ...] [--no-undo]",
       "Rewrites the pixels of images START to END in place: FROM becomes TO (palette indexes "
       "0-255); the first pair naming a value decides.",
       RunRemap,
       "Rewrites the pixel bytes of images START to END in place, as the viewer's Colour Replace "
       "does: a pixel whose palette index a FROM:TO pair names gets that pair's TO. The first pair "
       "naming a value decides and pairs do not chain (4:249 249:4 swaps 4 and 249). Headers and "
       "record lengths do not change, so the index file stays valid. A START after END rewrites "
       "nothing. The bytes each write replaces are kept in the library's undo journal first: "
       "after a failed write the images are put back as they were, and 'vorl-wil undo' takes a "
       "finished rewrite back.",
       "LIBRARY\tthe library file (.wil), opened for reading and writing\n"
       "START\tthe first image to rewrite, from 0\n"
       "END\tthe last image to rewrite, at most the library's last image\n"
       "FROM:TO\ta palette index and its replacement, both 0-255; up to 256 pairs\n"
       "--no-undo\tmake the edit without keeping it in the undo journal (faster; it cannot be "
       "undone)\n"},
      {"undo", "LIBRARY",
       "Takes back the last edit of LIBRARY (import, remap, merge, or one made in the viewer).",
       RunUndo,
       "Puts back exactly the bytes the library's last edit replaced, and for a merge the former "
       "lengths of the library and its index file, from the undo journal kept under "
       "$XDG_STATE_HOME (default ~/.local/state)/vorl-image-viewer. Refused, with nothing written, "
       "when the library was changed by another program since the edit. An edit, undo or redo "
       "that was interrupted (a crash, a full disk) is rolled back first, to where it started. "
       "Prints the edit taken back.",
       "LIBRARY\tthe library file (.wil), opened for reading and writing\n"},
      {"redo", "LIBRARY", "Puts back in the edit of LIBRARY that the last undo took back.", RunRedo,
       "Writes again exactly the bytes of the edit the last undo took back. Refused, with nothing "
       "written, when the library was changed since the undo. A new edit after an undo drops the "
       "edits that could be redone.",
       "LIBRARY\tthe library file (.wil), opened for reading and writing\n"},
      {"history", "LIBRARY [--forget]",
       "Lists the edits of LIBRARY that can be undone or redone, newest first.", RunHistory,
       "Prints one line per edit kept in the library's undo journal, newest first, with four "
       "tab-separated fields: when it was made, its state (done, undone, interrupted, in use while "
       "another program edits the library, damaged, or older version), the size of its journal "
       "and what it was (tabs, line breaks and backslashes written as \\t, \\n and \\\\); what is "
       "wrong with an entry that cannot be applied follows in parentheses, and the next undo and "
       "redo are marked. Listing changes nothing. The journal keeps the last 20 edits or 1,024 MB "
       "(settings UndoEdits and UndoMegabytes of the viewer). With --forget, drops the library's "
       "whole history instead, without asking.",
       "LIBRARY\tthe library file (.wil)\n"
       "--forget\tdrop every entry of the library's undo journal, damaged ones included\n"},
      {"sheet",
       "LIBRARY FIRST LAST OUT.png [--columns N] [--cell PX] [--invert] [--rgba] [--json "
       "ATLAS.json]",
       "Draws images FIRST to LAST as a grid into an indexed PNG and prints where each image's "
       "pixels lie in it, so the sheet can serve as a sprite atlas.",
       RunSheet,
       "Draws images FIRST to LAST into OUT.png, an indexed PNG with the built-in palette, as a "
       "grid of square cells of PX pixels with each image's number under its cell, as the "
       "viewer's contact sheet shows them. An image larger than its cell is shrunk to fit "
       "(nearest neighbour, the proportions kept); a smaller one is drawn at 1:1 in the middle of "
       "the cell. Empty slots (1 x 1, 4 x 1 or no pixels) are drawn as a faint outline. Prints one "
       "line per image, tab-separated: the image number, the x, y, width and height of its pixels "
       "in the PNG, and the scale they were drawn at (1 when the image fits its cell); an empty "
       "slot has width and height 0. The PNG is written under a temporary name and renamed when "
       "complete, so a failure leaves no partial file and an existing OUT.png unchanged. A sheet "
       "wider or higher than 16,384 pixels, more than common picture viewers and graphics cards "
       "take, is refused. With --rgba the PNG holds colours with transparency instead of palette "
       "indexes: index 0 (the background and the images' index 0) transparent, every other index "
       "its palette colour. With --json, ATLAS.json is written too, in the JSON layout common 2D "
       "engines and web frameworks load: a \"frames\" object naming each image with pixels by "
       "its six-digit number (as Export names its file) with its \"frame\" rectangle in the PNG, "
       "its \"sourceSize\" and a \"pivot\", the point of the picture its placement puts at the "
       "drawing origin as a share of its width and height; and a \"meta\" object with the PNG's "
       "path from the atlas's folder and its size. The PNG and the atlas are replaced together or "
       "not at all.",
       "LIBRARY\tthe library file (.wil)\n"
       "FIRST\tthe first image to draw, from 0\n"
       "LAST\tthe last image to draw, not below FIRST\n"
       "OUT.png\tthe PNG to write, created or replaced\n"
       "--columns N\tcells in a row, 1-4096 (default 16; fewer when the range is shorter)\n"
       "--cell PX\tthe cells' size in pixels, 16-2048 (default 64)\n"
       "--invert\tdraw palette index 0 as 255 and the background white, as Invert Background "
       "shows it\n"
       "--rgba\twrite colours with index 0 transparent, for programs that take no palette (not "
       "with --invert)\n"
       "--json ATLAS.json\twrite the atlas for game engines beside the PNG\n"},
      {"anim", "LIBRARY FIRST LAST OUT.gif [--fps N] [--no-placements] [--invert] [--loop N]",
       "Writes images FIRST to LAST as an animated GIF, each frame at its placement, as the "
       "viewer's Play Range shows them.",
       RunAnim,
       "Writes one frame per image from FIRST to LAST that has pixels (empty slots are skipped), "
       "in order, with the built-in palette as the GIF's colour table and palette index 0 "
       "transparent. Every frame sits at its placement offset from one common origin; the "
       "picture is the union of the frames' rectangles there, its top-left at the smallest X and "
       "Y. Each frame replaces the one before and shows for 100/N hundredths of a second "
       "(rounded). OUT.gif is replaced only once it is written whole. Prints 'canvas WIDTH "
       "HEIGHT', then one line per frame with three tab-separated fields: the image number and "
       "the x and y of the frame's top-left corner in the picture.",
       "LIBRARY\tthe library file (.wil)\n"
       "FIRST\tthe first image, from 0\n"
       "LAST\tthe last image, not before FIRST\n"
       "OUT.gif\tthe animated GIF to write\n"
       "--fps N\tframes per second, 1 to 60 (default 10)\n"
       "--no-placements\tput every frame at the top-left of a picture as large as the largest "
       "frame\n"
       "--invert\twrite palette index 0 as 255, as Invert Background shows it\n"
       "--loop N\thow many times a viewer plays it: 0 for ever (default), 1 once, up to 65536\n"},
  };
  return commands;
}

namespace {

// Joined by the compiler from adjacent literals, so VORL_VERSION must be a macro that expands to a
// string literal; a variable would not compile here.
constexpr const char* kVersionText = "vorl-wil " VORL_VERSION "\n";
// The widest line AppendWrapped makes, one less than the usual 80 columns of a terminal.
constexpr size_t kLineWidth = 79;

// The numbers are written out by hand, so they have to be kept in step with kExitOk, kExitFailure
// and kExitUsage, which are what main really returns. Both forms of UsageText end with or include
// this text.
constexpr const char* kExitStatusText =
    "Exit status:\n"
    "  0  done\n"
    "  1  the operation failed or was refused; the reason is on stderr\n"
    "  2  the command line was wrong; the usage is on stderr\n";

// Appends text as lines of at most kLineWidth columns, the first starting at the current column
// `column` and every further one indented by `indent`; words are never split.
void AppendWrapped(std::string& out, std::string_view text, size_t column, size_t indent) {
  // Tells whether a word has been put on the current line by this call. It starts true even when
  // column is above 0, because the caller has already written the label or indent and its spacing:
  // the first word then gets no space before it and is not pushed to a new line.
  bool lineEmpty = true;
  size_t at = 0;
  // Each turn skips a run of spaces and takes one word, so several spaces in the text come out as
  // one. Only spaces separate words: a line break inside the text would be copied as part of a
  // word and the column count would no longer fit, so texts passed here must not hold any.
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    // Spaces at the end of the text lead here; without the check an empty word would be added
    // after a useless space.
    if (at == text.size()) break;
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the space that would go before the word. At column 70 a word of 8 characters ends
    // at 79 and stays, while one of 9 would end at 80 and moves to the next line. A word longer
    // than a whole line still goes out unsplit, alone on its line, and runs past the limit.
    if (!lineEmpty && column + 1 + word.size() > kLineWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      // The indent is already written, so the word that follows must not get a separating space,
      // which would shift it one column to the right of the lines around it.
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    // Counts bytes, which equals columns only for ASCII text; a character of several bytes in
    // UTF-8 would make the line break early.
    column += word.size();
    lineEmpty = false;
    at = end;
  }
  // Added even when the text is empty, so callers can rely on standing at the start of a new line
  // afterwards.
  out += '\n';
}

// One line of a command's parameter text, split into its name and its explanation. Both are views
// into that text and own nothing, so they must not outlive it; the string literals in the table,
// and the one for the help option, last as long as the program.
struct Parameter {
  std::string_view Name;
  std::string_view Text;
};

// Splits a parameter text of the form "NAME, tab, explanation, line break" into a list that keeps
// the order of the lines. UsageText and ManPageCommands both read the table through it, so the two
// stay in the same format.
std::vector<Parameter> ParseParameters(const char* lines) {
  std::vector<Parameter> parameters;
  // A null text counts as an empty one and gives an empty list; building a string_view from a null
  // pointer would be undefined.
  std::string_view rest = lines == nullptr ? std::string_view() : lines;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    // The last line may lack its line break; it then reaches to the end of the text.
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view line = rest.substr(0, end);
    // Removes the line and its line break. With no line break, end is already the size, and end +
    // 1 would remove more than there is, which is undefined: for a last line of 5 characters,
    // min(6, 5) removes exactly the 5 and ends the loop.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const size_t tab = line.find('\t');
    // A line without a tab is taken as a name with no explanation rather than dropped.
    if (tab == std::string_view::npos) {
      parameters.push_back({line, {}});
    } else {
      // Only the first tab divides the line; a later one would stay in the explanation.
      parameters.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
  }
  return parameters;
}

// "  NAME    text" lines, the texts lined up after the longest name.
void AppendParameterList(std::string& out, const char* title, const std::vector<Parameter>& list,
                         size_t nameWidth) {
  // An empty list prints nothing at all, so no title stands above an empty section.
  if (list.empty()) return;
  out += '\n';
  out += title;
  out += ":\n";
  for (const Parameter& each : list) {
    out += "  ";
    out += each.Name;
    // Pads the name to the common width plus a gap of two. nameWidth must be at least the length
    // of every name in the list: the subtraction is unsigned, so a longer name would wrap round to
    // a huge count. For export the longest name, "--format bmp|png", has 16 characters, so IMAGE
    // gets 16 - 5 + 2 = 13 spaces.
    out.append(nameWidth - each.Name.size() + 2, ' ');
    // The column the text starts at and the indent of its further lines are the same sum: two
    // leading spaces, the name column and the gap. With a width of 16 that is column 20, where the
    // padding above has just ended.
    AppendWrapped(out, each.Text, 2 + nameWidth + 2, 2 + nameWidth + 2);
  }
}

// The first line of the help and the second of a usage error, ending in a line break. A null
// command gives the general form. The line is not wrapped, so a command with many options may run
// past kLineWidth.
std::string UsageLine(const Command* command) {
  if (command == nullptr) return "Usage: vorl-wil COMMAND [ARGUMENT]... [OPTION]...\n";
  return std::string("Usage: vorl-wil ") + command->Name + ' ' + command->Arguments + '\n';
}

}  // namespace

// Builds the help that main prints: for one command its description, arguments and options, or,
// when command is null, the general page with the summary of each command in the table.
std::string UsageText(const Command* command) {
  std::string text = UsageLine(command);
  if (command != nullptr) {
    text += '\n';
    // An entry whose Description is null shows its summary here instead; ManPageCommands makes the
    // same choice.
    AppendWrapped(text, command->Description != nullptr ? command->Description : command->Summary,
                  0, 0);
    std::vector<Parameter> arguments;
    std::vector<Parameter> options;
    // A name that starts with a hyphen goes under Options, any other under Arguments, each keeping
    // the table's order. So "--invert" is listed as an option and "FROM:TO" as an argument. The
    // copied views point into the table's text, not into the list being walked, and stay valid
    // after the loop.
    for (const Parameter& each : ParseParameters(command->Parameters)) {
      (each.Name.starts_with('-') ? options : arguments).push_back(each);
    }
    // Main answers this option for each command itself, so it is added here and not repeated in
    // the table. It comes last, and it means the Options section is never empty.
    options.push_back({"-h, --help", "show this help and exit"});
    // One width for both lists, so that the explanations line up across Arguments and Options. It
    // has to be found after the help option is added: for undo, "-h, --help" with its 10
    // characters is the longest name, not LIBRARY with 7.
    size_t nameWidth = 0;
    // Goes through pointers because a braced list of the vectors themselves would copy them.
    for (const std::vector<Parameter>* list : {&arguments, &options}) {
      for (const Parameter& each : *list) nameWidth = std::max(nameWidth, each.Name.size());
    }
    AppendParameterList(text, "Arguments", arguments, nameWidth);
    AppendParameterList(text, "Options", options, nameWidth);
    text += '\n';
    text += kExitStatusText;
    // The help for one command ends here; what follows is the general page.
    return text;
  }
  // The seven leading spaces match the length of "Usage: ", which puts these forms under the one
  // UsageLine wrote.
  text +=
      "       vorl-wil COMMAND --help\n"
      "       vorl-wil --help | --version\n\n";
  AppendWrapped(text,
                "Runs the image viewer's batch operations on image libraries: a .wil library "
                "file of 8-bit palettised image records and the .wix index file beside it. Images "
                "are numbered from 0. Changes go into the library file at once. Files are opened "
                "exclusively, so a library open in the viewer is refused.",
                0, 0);
  text += "\nCommands:\n";
  for (const Command& each : Commands()) {
    text += "  ";
    text += each.Name;
    text += ' ';
    text += each.Arguments;
    text += "\n      ";
    // The 6 is the number of spaces just added after the line break; the two must change together,
    // or the first line and the wrapped ones would no longer line up.
    AppendWrapped(text, each.Summary, 6, 6);
  }
  text +=
      "\nOptions:\n"
      "  -h, --help  show this help and exit\n"
      "  --version   show the version and exit\n\n";
  text += kExitStatusText;
  text +=
      "\nRun 'vorl-wil COMMAND --help' for one command's arguments and options; the manual\n"
      "page is vorl-wil(1).\n";
  return text;
}

namespace {

// Text for a manual page: backslashes and hyphens escaped, and a line that would start with a
// control character ('.' or an apostrophe) made plain.
std::string Roff(std::string_view text) {
  // The text is escaped character by character into a new string, so the backslash put before a
  // hyphen is not itself doubled: "--invert" becomes "\-\-invert".
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '-') {
      // A plain hyphen may be set as a typographic one in the finished page, and an option copied
      // from there would then not be recognised.
      out += "\\-";
    } else {
      out += c;
    }
  }
  // The added "\&" prints nothing but keeps the character from being the first on its line. Only
  // the start of the text is checked, so a text must be a single line: after a line break inside
  // it, a period or an apostrophe would still be read as a request.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

// Writes the table as man macros for the hidden --manpage-commands option: one tagged paragraph
// per command, with its parameters indented below. Unlike UsageText it keeps arguments and options
// in one list and does not add the help option.
std::string ManPageCommands() {
  std::string page;
  for (const Command& each : Commands()) {
    // The line after .TP becomes the paragraph's tag, so name and arguments must stay together on
    // one line; the font changes set the name bold and the arguments italic.
    page += ".TP\n\\fB";
    page += Roff(each.Name);
    page += "\\fR \\fI";
    page += Roff(each.Arguments);
    page += "\\fR\n";
    page += Roff(each.Description != nullptr ? each.Description : each.Summary);
    page += '\n';
    const std::vector<Parameter> parameters = ParseParameters(each.Parameters);
    // Leaves before .RS is written, so that .RS and .RE stay in pairs; an unmatched one would
    // shift the indent of the commands that follow.
    if (parameters.empty()) continue;
    // Moves the parameter paragraphs in under their command until the .RE below.
    page += ".RS\n";
    for (const Parameter& parameter : parameters) {
      page += ".TP\n.B ";
      page += Roff(parameter.Name);
      page += '\n';
      page += Roff(parameter.Text);
      page += '\n';
    }
    page += ".RE\n";
  }
  return page;
}

// Matches the whole argument only: "-hx" or "--helpful" is not a request for help and is left to
// the command.
bool IsHelpOption(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Reports a wrong command line and returns kExitUsage, so that a caller can report and set its
// exit code in one step. With a command the usage line and the hint are that command's, as in "Try
// 'vorl-wil export --help'"; with null they are the general ones, "Try 'vorl-wil --help'".
int UsageError(std::ostream& err, const std::string& reason, const Command* command) {
  err << "vorl-wil: " << reason << '\n'
      << UsageLine(command) << "Try 'vorl-wil " << (command != nullptr ? command->Name : "")
      << (command != nullptr ? " " : "") << "--help' for more information.\n";
  return kExitUsage;
}

}  // namespace vorl::cli

// Looks at the first argument to choose between the program's own options and a command from the
// table, then turns the outcome into the exit status. Help and version texts go to stdout; wrong
// command lines are reported on stderr.
int main(int argc, char** argv) {
  using namespace vorl::cli;
  // Must come before anything is read or written on the standard streams. From here on, C output
  // such as printf has its own buffer and would not keep its order with std::cout.
  std::ios::sync_with_stdio(false);
  // Ctrl+C or a kill while a file is written aside under a name removes it (most file systems
  // give it no name until it is whole anyway).
  vorl::RemoveTemporariesOnSignal();
  // Leaves out the program's name, so args[0] is the command or option.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Stays as it is for help, version and manual output; only a usage error or the command itself
  // changes it.
  int code = kExitOk;
  if (args.empty()) {
    code = UsageError(std::cerr, "no command given");
  } else if (IsHelpOption(args[0])) {
    std::cout << UsageText();
  } else if (args[0] == "--version") {
    std::cout << kVersionText;
  } else if (args[0] == "--manpage-commands") {
    // Not in the help: the build makes the manual page's COMMANDS section from this table.
    std::cout << ManPageCommands();
  } else {
    const Command* command = nullptr;
    // Compares whole names, so an abbreviation such as "exp" is not accepted and "export" does not
    // match "export-range". The loop does not stop at a match, so if two entries had the same name
    // the later one would run.
    for (const Command& each : Commands()) {
      if (args[0] == each.Name) command = &each;
    }
    if (command == nullptr) {
      // The leading hyphen only chooses the wording: "--foo" is reported as an unknown option and
      // "foo" as an unknown command. Both end with the usage status.
      code = UsageError(
          std::cerr,
          (args[0].starts_with('-') ? "unknown option '" : "unknown command '") + args[0] + "'");
    } else if (std::any_of(args.begin() + 1, args.end(), IsHelpOption)) {
      // Help wins wherever it stands, as in most programs: "vorl-wil export a.wil --help".
      std::cout << UsageText(command);
    } else {
      // The command gets the arguments after its own name, and the number it returns becomes the
      // exit status unless writing its output fails below.
      code = command->Run({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
  }
  // Output may still be waiting in the buffer, and a failure such as a full disk shows only when
  // it is written. The flush has to come before the stream is tested.
  std::cout.flush();
  // When stdout could not be written, the status is kExitFailure whatever the command returned, so
  // a script does not take a cut-off listing for a whole one. An edit the command has already made
  // is not taken back by this.
  return std::cout ? code : kExitFailure;
}
