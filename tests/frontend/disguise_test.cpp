// The screen disguise with a fake window, sound and dialog layer: the kinds
// the settings choose, the questions and their box rules, the mute and its
// undoing, the editor's memo, and the frame step's view of it all.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "foundation/FileKind.h"
#include "foundation/ProgramVersion.h"
#include "foundation/StringCast.h"
#include "frontend/disguise/Disguise.h"
#include "frontend/disguise/Memo.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace disguise;

/// Records what the disguise does to the window, the sound and the music, and answers its questions.
class FakeDisguiseHost : public disguise_host_t {
 public:
  // These fields stand for the window, the sound and the music. The getters give them out and the
  // setters change them, so a test can read what the disguise did and whether the first values
  // came back.
  bool windowed = true;
  int windowKind = 1, fullScreenKind = 1;
  std::string caption = "Velmo";
  int icon = 0;
  int32_t soundLimit = -300;
  int musicCeiling = 8000;
  // Counts the calls, because setting the same ceiling twice would not show in the value.
  int musicVolumeSends = 0;
  bool musicPaused = false;
  // False makes RunEditor refuse, which leads to the black screen.
  bool editorShows = true;
  int closeNowPosts = 0;
  int blackClears = 0;
  std::vector<question_t> questions;
  std::vector<int> answers;  // taken in order; No once they run out
  // Plays the user: it runs between the editor's opening and its end.
  std::function<void(notepad_t&)> editorSession;
  // Runs once inside AskQuestion, while the caller is still waiting for its answer.
  std::function<void()> duringQuestion;

  bool Windowed() override { return windowed; }
  std::string Caption() override { return caption; }
  void SetCaption(const std::string& cp932) override { caption = cp932; }
  int ClassIcon() override { return icon; }
  void SetClassIcon(int id) override { icon = id; }
  int32_t SoundLimit() override { return soundLimit; }
  void SetSoundLimit(int32_t limit) override { soundLimit = limit; }
  int MusicCeiling() override { return musicCeiling; }
  void SetMusicCeiling(int ceiling) override {
    musicCeiling = ceiling;
    ++musicVolumeSends;
  }
  void PauseMusic(bool pause) override { musicPaused = pause; }
  int AskQuestion(const question_t& question) override {
    // Noted before the hook runs, so a question asked from inside it would come after this one in
    // the list.
    questions.push_back(question);
    // Taken out first: the hook may ask again.
    std::function<void()> hook = std::move(duringQuestion);
    // A moved-from std::function need not be empty, so it is cleared by hand; otherwise a nested
    // question could run the hook again.
    duringQuestion = nullptr;
    if (hook) hook();
    if (answers.empty()) return kAnswerNo;
    int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  // As the real host: the memo is loaded when the editor opens and saved when it ends.
  bool RunEditor(notepad_t& editor) override {
    // Refused before Open, so the memo is neither loaded nor saved.
    if (!editorShows) return false;
    editor.Open();
    if (editorSession) editorSession(editor);
    editor.End();
    return true;
  }
  void ClearBlack() override { ++blackClears; }
  void PostCloseNow() override { ++closeNowPosts; }
  int WindowKind() override { return windowKind; }
  int FullScreenKind() override { return fullScreenKind; }
};

fs::path MemoPath() { return testkit::WriteFolder() / kMemoFileName; }

// Gives each test a fresh fake host, an installed disguise, no memo file and an empty log. The
// defaults are a windowed game with the editor as its disguise, so tests that want the black
// screen set windowKind to 0.
class DisguiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_shared<FakeDisguiseHost>();
    SetDisguiseHost(host_);
    ResetFrameServices();
    // Comes after ResetFrameServices, since the installed disguise is reached through the frame
    // services.
    InstallDisguise();
    MemoCache() = {};
    // remove_all also clears a folder of that name, which one test puts there.
    fs::remove_all(MemoPath());
    testkit::ResetLog();
  }
  void TearDown() override {
    // Ends while the fake host is still set, so that the undoing goes to it.
    EndDisguise();
    SetDisguiseHost(nullptr);
    ResetFrameServices();
    MemoCache() = {};
    fs::remove_all(MemoPath());
  }
  std::shared_ptr<FakeDisguiseHost> host_;
};

// ---- kinds ----

TEST_F(DisguiseTest, TheSettingsChooseTheKindAndTheBlackScreenStandsInForWhatCannotStart) {
  struct Case {
    const char* name;
    bool windowed;
    int windowKind, fullScreenKind;
    bool editorShows;
    const char* expected;  // "window", "full", "black"
  };
  // Only the kind for the current mode may count, so in every row but the last the other column
  // holds a kind that would give another result. Kind 1 is the editor; 0, 2 and 77 all end at the
  // black screen.
  const Case cases[] = {
      {"windowed editor", true, 1, 2, true, "window"},
      {"full-screen editor", false, 2, 1, true, "full"},
      {"full-screen tray", false, 1, 2, true, "black"},
      {"windowed tray", true, 2, 1, true, "black"},
      {"windowed black", true, 0, 1, true, "black"},
      {"unknown kind", true, 77, 1, true, "black"},
      {"editor that cannot show", true, 1, 1, false, "black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->windowed = c.windowed;
    host_->windowKind = c.windowKind;
    host_->fullScreenKind = c.fullScreenKind;
    host_->editorShows = c.editorShows;
    std::string seen = "none";
    host_->editorSession = [&](notepad_t& editor) {
      seen = editor.full_screen() ? "full" : "window";
      EXPECT_EQ(ActiveDisguise(), &editor);
      EXPECT_EQ(host_->caption, EditorCaption());
      EXPECT_EQ(host_->icon, kIconEditor);
      // kCommandUndo opens the return question, and Yes to it ends the editor.
      editor.Command(kCommandUndo);
      editor.Answer(kAnswerYes);
    };
    EXPECT_TRUE(ToggleDisguise());
    if (std::string(c.expected) == "black") {
      ASSERT_NE(dynamic_cast<TDISGUISE_BLACK*>(ActiveDisguise()), nullptr);
      EXPECT_EQ(host_->caption, "");
      EXPECT_EQ(host_->icon, kIconSmall);
      // The black screen stays up after the toggle returns, so it is ended here before the next
      // case.
      EndDisguise();
    } else {
      EXPECT_EQ(seen, c.expected);
      // The editor ends inside the toggle, and the disguise with it.
      EXPECT_EQ(ActiveDisguise(), nullptr);
    }
    EXPECT_EQ(host_->caption, "Velmo");
    EXPECT_EQ(host_->icon, 0);
  }
}

// ---- the editor ----

TEST_F(DisguiseTest, TheWindowedEditorAsksOverItselfAndNoKeepsIt) {
  host_->editorSession = [&](notepad_t& editor) {
    // Asserted, as the indexes up to 4 below depend on it.
    ASSERT_EQ(EditorMenu().size(), 5u);
    EXPECT_EQ(EditorMenu()[0].items.at(0).id, kCommandEditorQuit);
    EXPECT_EQ(EditorMenu()[4].items.at(0).text, sjis("元に戻す(&R)\tF1"));
    EXPECT_EQ(EditorMenu()[4].items.at(0).id, kCommandUndo);
    for (int inert : {1, 2, 3}) EXPECT_TRUE(EditorMenu()[size_t(inert)].items.empty());

    editor.Command(kCommandToggle);
    ASSERT_NE(editor.question(), nullptr);
    EXPECT_EQ(editor.question()->text, ReturnQuestion());
    EXPECT_EQ(editor.question()->caption, EditorCaption());
    EXPECT_EQ(editor.question()->icon, kIconEditor);
    // F1 again while the question is open asks nothing more.
    editor.Command(kCommandEditorQuit);
    // The quit command would bring QuitQuestion; the old text shows that it was ignored.
    EXPECT_EQ(editor.question()->text, ReturnQuestion());
    editor.Answer(kAnswerNo);
    EXPECT_EQ(editor.question(), nullptr);
    EXPECT_FALSE(editor.ended());
    // No leaves the disguise as it was, the mute included.
    EXPECT_EQ(host_->soundLimit, kMutedSoundLimit);

    editor.Command(kCommandUndo);
    editor.Answer(kAnswerYes);
    EXPECT_TRUE(editor.ended());
    // Ended but not quitting: the game goes on, so no close is posted.
    EXPECT_FALSE(editor.quitting());
  };
  EXPECT_TRUE(ToggleDisguise());
  EXPECT_EQ(ActiveDisguise(), nullptr);
  EXPECT_EQ(host_->closeNowPosts, 0);
  // The editor asks over itself: no box of the host.
  EXPECT_TRUE(host_->questions.empty());
}

TEST_F(DisguiseTest, TheFullScreenEditorsQuestionsCarryTheShortCaptionAndQuitEndsTheProgram) {
  host_->windowed = false;
  host_->editorSession = [&](notepad_t& editor) {
    editor.CloseRequest();
    ASSERT_NE(editor.question(), nullptr);
    EXPECT_EQ(editor.question()->text, QuitQuestion());
    EXPECT_EQ(editor.question()->caption, EditorShortCaption());
    editor.Answer(kAnswerNo);
    EXPECT_EQ(host_->closeNowPosts, 0);
    editor.Command(kCommandEditorQuit);
    editor.Answer(kAnswerYes);
    EXPECT_TRUE(editor.quitting());
  };
  EXPECT_TRUE(ToggleDisguise());
  // The No given first posted nothing; the one post belongs to the Yes.
  EXPECT_EQ(host_->closeNowPosts, 1);
}

TEST_F(DisguiseTest, AUtf8MemoShowsInTheEditorAndIsSavedInCp932WithCrLf) {
  testkit::WriteBytes(MemoPath(), std::string(kUtf8Mark) + "メモ\nです\nmemo");
  host_->editorSession = [&](notepad_t& editor) {
    // Open has already turned the bare line feeds into CR LF. The one added next is turned on
    // saving.
    EXPECT_EQ(editor.text(), "メモ\r\nです\r\nmemo");
    editor.text() += "\n";
    editor.Command(kCommandToggle);
    editor.Answer(kAnswerYes);
  };
  ToggleDisguise();
  // All of the text fits CP932, so the file changes its encoding and loses the UTF-8 mark.
  EXPECT_EQ(testkit::ReadBytes(MemoPath()), sjis("メモ\r\nです\r\nmemo\r\n"));
  EXPECT_FALSE(MemoCache().pending);
}

TEST_F(DisguiseTest, AMemoThatCannotBeWrittenIsKeptForTheNextEditor) {
  // A folder where the memo should be: the write fails however the test runs.
  fs::create_directories(MemoPath());
  host_->editorSession = [&](notepad_t& editor) {
    editor.text() = "kept";
    editor.Command(kCommandToggle);
    editor.Answer(kAnswerYes);
  };
  ToggleDisguise();
  // pending marks the text in the cache as not yet on disk.
  EXPECT_TRUE(MemoCache().pending);
  EXPECT_NE(testkit::LogText().find("Error: TDISGUISE_NOTEPAD: The memo cannot be written."), std::string::npos);

  fs::remove_all(MemoPath());
  std::string shown;
  host_->editorSession = [&](notepad_t& editor) {
    // The file is gone by now, so this text can only come from the cache.
    shown = editor.text();
    editor.Command(kCommandToggle);
    editor.Answer(kAnswerYes);
  };
  ToggleDisguise();
  EXPECT_EQ(shown, "kept");
  EXPECT_FALSE(MemoCache().pending);
  EXPECT_EQ(testkit::ReadBytes(MemoPath()), "kept");
}

// ---- the black screen ----

TEST_F(DisguiseTest, TheBlackScreensQuestionHasAnEmptyCaptionAndNoKeepsIt) {
  host_->windowKind = 0;
  ASSERT_TRUE(ToggleDisguise());
  // A false result means that the disguise is still up.
  EXPECT_FALSE(ToggleDisguise());  // No: the default answer
  ASSERT_EQ(host_->questions.size(), 1u);
  EXPECT_EQ(host_->questions[0].text, ReturnQuestion());
  EXPECT_EQ(host_->questions[0].caption, "");
  EXPECT_EQ(host_->questions[0].icon, kIconSmall);
  EXPECT_NE(ActiveDisguise(), nullptr);

  host_->answers = {kAnswerYes};
  EXPECT_TRUE(ToggleDisguise());
  EXPECT_EQ(ActiveDisguise(), nullptr);
  EXPECT_EQ(host_->caption, "Velmo");
}

TEST_F(DisguiseTest, EachFrameOfTheBlackScreenIsClearedAndShownTheEditorsAreNot) {
  FrameDisguise& frame = *GetFrameServices().disguise;
  EXPECT_FALSE(frame.Active());
  EXPECT_TRUE(frame.MayPresent());
  host_->windowKind = 0;
  ToggleDisguise();
  EXPECT_TRUE(frame.Active());
  EXPECT_TRUE(frame.MayPresent());
  // MayPresent was called twice, but only the call under the black screen clears.
  EXPECT_EQ(host_->blackClears, 1);
  EXPECT_EQ(frame.OfferMessage(nullptr, 0x0100, 0, 0), 1);  // every message passes on

  // Ended first, since a toggle under the black screen would ask its question and not open the
  // editor.
  EndDisguise();
  host_->windowKind = 1;
  host_->editorSession = [&](notepad_t& editor) {
    EXPECT_TRUE(frame.Active());
    EXPECT_FALSE(frame.MayPresent());
    editor.Command(kCommandToggle);
    editor.Answer(kAnswerYes);
  };
  ToggleDisguise();
  EXPECT_EQ(host_->blackClears, 1);
}

TEST_F(DisguiseTest, ClosingWhileDisguisedAsksToQuitAndYesEndsAtOnce) {
  FrameDisguise& frame = *GetFrameServices().disguise;
  EXPECT_EQ(frame.OnClose(), 2);  // without a disguise: the game's own question
  host_->windowKind = 0;
  ToggleDisguise();
  EXPECT_EQ(frame.OnClose(), 1);  // No: nothing happens
  host_->answers = {kAnswerYes};
  EXPECT_EQ(frame.OnClose(), 0);  // Yes: the window closes at once
  // The first OnClose, without a disguise, asked nothing through the host.
  ASSERT_EQ(host_->questions.size(), 2u);
  EXPECT_EQ(host_->questions[1].text, QuitQuestion());
  EXPECT_EQ(host_->questions[1].caption, "");
}

TEST_F(DisguiseTest, F1AndTheCloseRequestWhileTheQuestionIsOpenAskNothingMore) {
  host_->windowKind = 0;
  ToggleDisguise();
  // Both start at values the calls must change, so a hook that never ran fails the test.
  bool toggled = true;
  int closeAnswer = -1;
  // Runs inside the outer ToggleDisguise. The nested toggle gives false and the close request 1,
  // as for a No, and neither reaches AskQuestion.
  host_->duringQuestion = [&] {
    toggled = ToggleDisguise();
    closeAnswer = GetFrameServices().disguise->OnClose();
  };
  host_->answers = {kAnswerYes};
  EXPECT_TRUE(ToggleDisguise());
  EXPECT_FALSE(toggled);
  EXPECT_EQ(closeAnswer, 1);
  EXPECT_EQ(host_->questions.size(), 1u);
  EXPECT_EQ(ActiveDisguise(), nullptr);
}

TEST_F(DisguiseTest, MuteAndRestoreGiveBackTheSoundLimitMusicCeilingAndPause) {
  host_->windowKind = 0;
  const int sendsBefore = host_->musicVolumeSends;
  ToggleDisguise();
  EXPECT_EQ(host_->soundLimit, kMutedSoundLimit);
  EXPECT_EQ(host_->musicCeiling, 0);
  // One send to mute and, further down, one to restore: neither is left out nor doubled.
  EXPECT_EQ(host_->musicVolumeSends, sendsBefore + 1);
  EXPECT_TRUE(host_->musicPaused);
  EndDisguise();
  EXPECT_EQ(host_->soundLimit, -300);
  EXPECT_EQ(host_->musicCeiling, 8000);
  EXPECT_EQ(host_->musicVolumeSends, sendsBefore + 2);
  EXPECT_FALSE(host_->musicPaused);
}

TEST_F(DisguiseTest, AQuestionWithoutACaptionOrDisguiseTakesTheProductCaption) {
  // No disguise is active here, so the caption falls back to the product's; the icon 0 becomes
  // kIconSmall.
  question_t question = MakeQuestion("q", nullptr, 0, true);
  EXPECT_EQ(question.caption, GetProductCaption());
  EXPECT_EQ(question.icon, kIconSmall);
  EXPECT_TRUE(question.taskBar);
  EXPECT_EQ(MakeQuestion("q", "given", kIconEditor, false).caption, "given");
}

// ---- the memo ----

std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out;
  // For あ, U+3042, lo is 42 and hi is 30: little-endian writes 42 30, big-endian 30 42.
  for (char16_t c : text) {
    char lo = char(c & 0xFF), hi = char(c >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST(MemoTest, DecodesEveryMarkAndMakesEveryLineEndCrLf) {
  struct Case {
    const char* name;
    std::string bytes;
    bool decoded;
    std::string text;  // UTF-8
  };
  // The last two rows fail. FF FE 00 00 is not taken as UTF-16 although it starts with that mark,
  // and read as CP932 the bytes do not decode. An odd last byte, by contrast, is dropped without
  // failing the rest.
  const Case cases[] = {
      {"UTF-16 LE, LF", "\xFF\xFE" + Utf16(u"あ\nb", false), true, "あ\r\nb"},
      {"UTF-16 BE, CR", "\xFE\xFF" + Utf16(u"あ\rb\r", true), true, "あ\r\nb\r\n"},
      {"UTF-8, CR LF", std::string(kUtf8Mark) + "い\r\nc", true, "い\r\nc"},
      {"CP932, mixed", sjis("う\nd\r\ne\rf"), true, "う\r\nd\r\ne\r\nf"},
      {"no final line end", "plain", true, "plain"},
      {"empty", "", true, ""},
      {"odd-length UTF-16 drops its lone byte", "\xFF\xFE" + Utf16(u"ab", false) + "x", true, "ab"},
      {"invalid UTF-8", std::string(kUtf8Mark) + "\xC3\x28", false, ""},
      {"a UTF-32 mark counts as CP932", std::string("\xFF\xFE\0\0a\0\0\0", 8), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Old content shows that a failed decode empties the text too.
    std::string text = "old";
    EXPECT_EQ(DecodeMemo(c.bytes, &text), c.decoded);
    EXPECT_EQ(text, c.text);
  }
}

TEST(MemoTest, EncodesCp932WhenEveryCharacterFitsElseUtf8WithItsMark) {
  EXPECT_EQ(EncodeMemo("メモ\r\nabc"), sjis("メモ\r\nabc"));
  // Hangul has no place in CP932: the text is kept whole in UTF-8.
  EXPECT_EQ(EncodeMemo("メモ한"), std::string(kUtf8Mark) + "メモ한");
  std::string back;
  ASSERT_TRUE(DecodeMemo(EncodeMemo("메모\r\n"), &back));
  EXPECT_EQ(back, "메모\r\n");
}

// Works on LoadMemo and SaveMemo alone, without a host or an installed disguise.
class MemoFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoCache() = {};
    fs::remove_all(MemoPath());
    testkit::ResetLog();
  }
  void TearDown() override {
    MemoCache() = {};
    fs::remove_all(MemoPath());
  }
};

TEST_F(MemoFileTest, AMissingMemoIsEmptyWithoutALogLine) {
  EXPECT_EQ(LoadMemo(), "");
  EXPECT_EQ(testkit::LogText().find("TDISGUISE_NOTEPAD"), std::string::npos);
}

TEST_F(MemoFileTest, ATooLargeOrUndecodableMemoIsEmptyWithOneLogLine) {
  // One byte over the limit is refused whole, not cut to size.
  testkit::WriteBytes(MemoPath(), std::string(kMemoMostBytes + 1, 'a'));
  EXPECT_EQ(LoadMemo(), "");
  testkit::WriteBytes(MemoPath(), std::string(kUtf8Mark) + "\xFF");
  EXPECT_EQ(LoadMemo(), "");
  // The log is reset only in SetUp, so it holds the lines of both loads.
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("Error: TDISGUISE_NOTEPAD: The memo is too large to be read."), std::string::npos);
  EXPECT_NE(log.find("Error: TDISGUISE_NOTEPAD: The memo cannot be read."), std::string::npos);
}

// kMemoMostBytes is the largest size read, not the first one refused.
TEST_F(MemoFileTest, AMemoOfExactlyTheLimitIsRead) {
  testkit::WriteBytes(MemoPath(), std::string(kMemoMostBytes, 'a'));
  EXPECT_EQ(LoadMemo().size(), size_t(kMemoMostBytes));
}

TEST_F(MemoFileTest, SavedTextComesBackAsWritten) {
  struct Case {
    const char* typed;
    std::string onDisk;
    const char* shown;
  };
  const Case cases[] = {
      {"a\nb", "a\r\nb", "a\r\nb"},
      {"a\rb", "a\r\nb", "a\r\nb"},
      {"な\r\n", sjis("な\r\n"), "な\r\n"},
      {"가\n", std::string(kUtf8Mark) + "가\r\n", "가\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // SaveMemo evens out the line ends itself, so the bytes on disk already have CR LF and the
    // load has nothing to add.
    ASSERT_TRUE(SaveMemo(c.typed));
    EXPECT_EQ(testkit::ReadBytes(MemoPath()), c.onDisk);
    EXPECT_EQ(LoadMemo(), c.shown);
  }
}

}  // namespace
