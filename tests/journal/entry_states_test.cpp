// The rules of an entry's states on their own, no file anywhere: for every state and every event,
// whether it is allowed, what state it enters, whether that is marked in the entry or taken in
// memory only, or whether the entry is dropped; what each state offers; what a mark may hold.
#include "journal/entry_states.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace vorl::test {
namespace {

constexpr std::array<EntryEvent, 8> kEvents = {
    EntryEvent::Edit,    EntryEvent::Finish,  EntryEvent::Undo,   EntryEvent::Redo,
    EntryEvent::Restore, EntryEvent::Discard, EntryEvent::Settle, EntryEvent::BootEnded};
constexpr std::array<EntryState, 6> kStates = {EntryState::Recording, EntryState::Done,
                                               EntryState::Undoing,   EntryState::Undone,
                                               EntryState::Redoing,   EntryState::RolledBack};

const std::map<std::string, EntryState>& StateNames() {
  static const std::map<std::string, EntryState> names = {
      {"Recording", EntryState::Recording}, {"Done", EntryState::Done},
      {"Undoing", EntryState::Undoing},     {"Undone", EntryState::Undone},
      {"Redoing", EntryState::Redoing},     {"RolledBack", EntryState::RolledBack}};
  return names;
}

// "Done" a sound entry done; "Done*" unsettled (in this boot); "Redoing!" with its writes lost.
EntryStatus Status(std::string name) {
  EntryStatus status;
  if (name.ends_with('*')) {
    status.Unsettled = true;
    name.pop_back();
  }
  if (name.ends_with('!')) {
    status.WritesLost = true;
    name.pop_back();
  }
  status.State = StateNames().at(name);
  return status;
}

std::string Name(const EntryStatus& status) {
  std::string name;
  for (const auto& [text, state] : StateNames()) {
    if (state == status.State) name = text;
  }
  return name + (status.WritesLost ? "!" : "") + (status.Unsettled ? "*" : "");
}

// What a step comes to, in a word: "-" refused; "x" the entry dropped; "=" left as it is, nothing
// written; "State" entered and marked; "~State" taken in memory only (its file is as it was).
std::string Outcome(const EntryStatus& from, const EntryStep& step) {
  if (!step.Allowed) return "-";
  if (step.Dropped) return "x";
  if (!step.Marked) return step.Next == from ? "=" : "~" + Name(step.Next);
  return Name(step.Next);
}

struct Row {
  const char* From;
  // Edit, Finish, Undo, Redo, Restore, Discard, Settle, BootEnded, the step's writes flushed.
  std::array<const char*, 8> Flushed;
  // Finish and Restore of a step whose writes were not flushed first (marked unsettled).
  const char* FinishUnflushed;
  const char* RestoreUnflushed;
};

// Every state of a sound entry, under every event.
const Row kRows[] = {
    //               Edit Finish     Undo       Redo       Restore   Discard Settle    BootEnded
    {"Recording", {"-", "Done", "-", "-", "x", "x", "=", "="}, "Done*", "RolledBack*"},
    {"Done", {"=", "-", "Undoing", "-", "-", "-", "=", "="}, "-", "-"},
    {"Undoing", {"-", "Undone", "-", "-", "Done", "x", "=", "="}, "Undone*", "Done*"},
    {"Undone", {"x", "-", "-", "Redoing", "-", "-", "=", "="}, "-", "-"},
    {"Redoing", {"-", "Done", "-", "-", "Undone", "x", "=", "="}, "Done*", "Undone*"},
    {"RolledBack", {"=", "-", "-", "-", "-", "-", "x", "="}, "-", "-"},
    // Entered before the library's writes reached the disk: settled once they have, taken as the
    // step cut short when the boot has ended; never undone or redone before they are settled.
    {"Done*", {"=", "-", "-", "-", "-", "-", "Done", "~Redoing!"}, "-", "-"},
    {"Undone*", {"x", "-", "-", "-", "-", "-", "Undone", "~Undoing!"}, "-", "-"},
    {"RolledBack*", {"=", "-", "-", "-", "-", "-", "x", "~Recording!"}, "-", "-"},
    // Taken as cut short after a restart: restored as any step cut short, which settles it.
    {"Redoing!", {"-", "Done", "-", "-", "Undone", "x", "=", "="}, "Done*", "Undone*"},
    {"Undoing!", {"-", "Undone", "-", "-", "Done", "x", "=", "="}, "Undone*", "Done*"},
    {"Recording!", {"-", "Done", "-", "-", "x", "x", "=", "="}, "Done*", "RolledBack*"},
};

TEST(EntryStates, EveryStateOfASoundEntryUnderEveryEvent) {
  for (const Row& row : kRows) {
    const EntryStatus from = Status(row.From);
    for (size_t e = 0; e < kEvents.size(); ++e) {
      SCOPED_TRACE(std::string(row.From) + ", event " + std::to_string(e));
      EXPECT_EQ(Outcome(from, Step(from, kEvents[e])), row.Flushed[e]);
      const bool tellsFlush = kEvents[e] == EntryEvent::Finish || kEvents[e] == EntryEvent::Restore;
      const char* unflushed = kEvents[e] == EntryEvent::Finish    ? row.FinishUnflushed
                              : kEvents[e] == EntryEvent::Restore ? row.RestoreUnflushed
                                                                  : row.Flushed[e];
      EXPECT_EQ(Outcome(from, Step(from, kEvents[e], true)), unflushed)
          << (tellsFlush ? "unflushed" : "unflushed, which only Finish and Restore tell");
    }
  }
}

// An entry in use, damaged or of an older version is never moved: a new edit passes it by, and
// once the library is on the disk it no longer waits for it (nothing is written to it).
TEST(EntryStates, AnEntryThatIsNotSoundIsNeverMoved) {
  for (const EntryCondition condition :
       {EntryCondition::InUse, EntryCondition::Damaged, EntryCondition::OlderVersion}) {
    for (const EntryState state : kStates) {
      for (const bool unsettled : {false, true}) {
        EntryStatus from{state, condition, unsettled, false};
        SCOPED_TRACE(Name(from) + ", condition " + std::to_string(static_cast<int>(condition)));
        for (const EntryEvent event : kEvents) {
          const EntryStep step = Step(from, event);
          if (event == EntryEvent::Edit) {
            EXPECT_EQ(Outcome(from, step), "=");
          } else if (event == EntryEvent::Settle) {
            ASSERT_TRUE(step.Allowed);
            EXPECT_FALSE(step.Marked || step.Dropped);
            EXPECT_FALSE(step.Next.Unsettled);
            EXPECT_EQ(step.Next.State, state);
            EXPECT_EQ(step.Next.Condition, condition);
          } else {
            EXPECT_EQ(Outcome(from, step), "-") << static_cast<int>(event);
          }
        }
        EXPECT_EQ(Offer(from), EntryOffer::Nothing);
      }
    }
  }
}

TEST(EntryStates, EachStateOffersWhatCanBeDoneWithIt) {
  const std::map<std::string, EntryOffer> offers = {
      {"Recording", EntryOffer::Restore},   {"Done", EntryOffer::Undo},
      {"Undoing", EntryOffer::Restore},     {"Undone", EntryOffer::Redo},
      {"Redoing", EntryOffer::Restore},     {"RolledBack", EntryOffer::Nothing},
      {"Done*", EntryOffer::Undo},          {"Undone*", EntryOffer::Redo},
      {"RolledBack*", EntryOffer::Nothing}, {"Redoing!", EntryOffer::Restore},
      {"Undoing!", EntryOffer::Restore},    {"Recording!", EntryOffer::Restore}};
  for (const auto& [name, offer] : offers) {
    EXPECT_EQ(Offer(Status(name)), offer) << name;
  }
}

// A mark holds the state a step enters: after the edit's done record, one of undo and redo;
// before it, only the restore of the edit that did not finish. A byte that is no state is none.
TEST(EntryStates, AMarkHoldsOnlyAStateAStepEntersThere) {
  const std::map<EntryState, std::pair<bool, bool>> markable = {
      // state: before the done record, after it
      {EntryState::Recording, {false, false}}, {EntryState::Done, {false, true}},
      {EntryState::Undoing, {false, true}},    {EntryState::Undone, {false, true}},
      {EntryState::Redoing, {false, true}},    {EntryState::RolledBack, {true, false}}};
  for (const auto& [state, where] : markable) {
    EXPECT_EQ(Markable(state, false), where.first) << static_cast<int>(state);
    EXPECT_EQ(Markable(state, true), where.second) << static_cast<int>(state);
  }
  for (const int value : {6, 200, 255}) {
    EXPECT_FALSE(Markable(static_cast<EntryState>(value), true));
    EXPECT_FALSE(Markable(static_cast<EntryState>(value), false));
  }
  // What a marked step enters can always be read back from its mark.
  for (const Row& row : kRows) {
    const EntryStatus from = Status(row.From);
    for (const EntryEvent event : kEvents) {
      for (const bool unsettled : {false, true}) {
        const EntryStep step = Step(from, event, unsettled);
        if (!step.Allowed || step.Dropped || !step.Marked) continue;
        const bool done = !(from.State == EntryState::Recording && event != EntryEvent::Finish);
        EXPECT_TRUE(Markable(step.Next.State, done)) << row.From << " " << static_cast<int>(event);
      }
    }
  }
}

}  // namespace
}  // namespace vorl::test
