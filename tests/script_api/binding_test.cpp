// The frame every binding shares, walked over the whole API: each entry
// present with its kind, each function reaching the operations with
// converted arguments, the argument errors and the nil rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/script_api/ScriptApiCatalogue.h"
#include "tests/script_api/ScriptApiFixtures.h"
#include "tests/testkit/LogCapture.h"

namespace {

using scriptapitest::ApiHostTest;

// Returns copies, in registration order. The parameterised suites below call it to build their
// test lists, so it runs before the first test body and must not rely on a fixture.
std::vector<ScriptApiEntry> EntriesOf(int kind) {
  std::vector<ScriptApiEntry> out;
  for (const auto& e : ScriptApiCatalogue())
    if (e.kind == kind) out.push_back(e);
  return out;
}

// The result is used as a Lua expression too, so it has to name the entry as a script would, for
// example "gmenu.GM_Store" or plain "GetVar".
std::string Path(const ScriptApiEntry& e) { return e.module.empty() ? e.name : e.module + "." + e.name; }

// Works by exclusion: a word added to the catalogue counts as a number unless it is listed here.
// The nil test relies on this to decide which arguments refuse nil.
bool IsNumberWord(const std::string& word) { return word != "bool" && word != "const char*"; }

// Gives the type name that the error texts use. The several number words share one name, so a
// message cannot tell a script_int from a double.
std::string TypeWord(const std::string& word) {
  if (word == "bool") return "boolean";
  if (word == "const char*") return "string";
  return "number";
}

// A valid Lua argument of each word and what the operation then receives.
struct Sample {
  // Source text that is pasted into a chunk, so strings carry their own quotes.
  const char* lua;
  // The recorder's notation: a letter for the converted type, a colon and the value.
  const char* received;
};
// The values are picked so that a wrong conversion shows. 2.9 must lose its fraction, -1 must wrap
// to 4294967295, and -3.7 must become -3, where rounding down would give -4. 0.5 and -2.25 are
// exact in binary, so their texts are stable. A word not named here is treated as a string.
Sample ValidSample(const std::string& word) {
  if (word == "script_int") return {"2.9", "i:2"};
  if (word == "script_uint") return {"-1", "u:4294967295"};
  if (word == "script_id") return {"-3.7", "i:-3"};
  if (word == "script_float") return {"0.5", "f:0.5"};
  if (word == "double") return {"-2.25", "d:-2.25"};
  if (word == "bool") return {"true", "b:true"};
  return {"'t'", "s:t"};
}

// Builds both Lua argument lists and expected records, so the separator must stay the same as in
// LastCall. The comma depends on the text so far being non-empty, which holds because no part
// passed in is empty.
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// Describes the result while the recorder has no answer set. "none" means that no value came back
// at all, which is different from a nil. A text that may be nil is therefore expected as nil, and
// a boxed object as userdata.
std::string ExpectedLuaType(const ScriptApiEntry& e) {
  if (e.result == "void") return "none";
  if (e.result == "bool") return "boolean";
  if (e.result == "const char*") return e.resultMayBeNil ? "nil" : "string";
  if (e.result == "BOOL" || e.result == "USERICONINF") return "userdata";
  return "number";
}

// Test names may hold only letters, digits and underscores, so the dot of "gmenu.GM_Store" becomes
// an underscore. The index keeps names unique if two paths become equal that way. The cast is
// needed because isalnum is undefined for negative char values.
std::string EntryName(const ::testing::TestParamInfo<ScriptApiEntry>& info) {
  std::string name;
  for (char c : Path(info.param)) name += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name + "_" + std::to_string(info.index);
}

// ---- the whole catalogue ----

TEST(ScriptApiCatalogue, HasEveryFunctionConstantClassAndTheModule) {
  const auto& all = ScriptApiCatalogue();
  size_t functions = 0, constants = 0, gmenuConstants = 0, methods = 0;
  std::set<std::string> names;
  for (const auto& e : all) {
    if (e.kind == script_api_kind::kFunction) ++functions;
    // The ".call" entry is what makes a class callable. It is not a function with a name of its
    // own, so it stays out of the total.
    if (e.kind == script_api_kind::kMethod && e.name != ".call") ++methods;
    if (e.kind == script_api_kind::kConstant) {
      ++constants;
      gmenuConstants += e.module == "gmenu";
    }
    // The key holds the module as well, so the same name may appear in two tables but not twice in
    // one. The insert reports false for a repeated key.
    EXPECT_TRUE(names.insert(e.module + "." + e.name).second) << "twice: " << Path(e);
  }
  // 276 functions: 272 plain ones and the four of ITEMSTOCK.
  EXPECT_EQ(functions + methods, 276u);
  EXPECT_EQ(constants, 216u);
  EXPECT_EQ(gmenuConstants, 7u);
  EXPECT_EQ(EntriesOf(script_api_kind::kClass).size(), 2u);
  EXPECT_EQ(EntriesOf(script_api_kind::kVariable).size(), 1u);
}

TEST(ScriptApiCatalogue, KeepsTheRegistrationOrderAtItsSeams) {
  // Neighbours named by the order of registration.
  const std::vector<std::pair<std::string, std::string>> pairs = {{"_page", "_setbgcolor"},
                                                                  {"_startlink", "_face"},
                                                                  {"_getlot", "_playvoice"},
                                                                  {"GetTimer", "USERICONINF"},
                                                                  {"IsSkipTrain", "LEVEL_MIN"},
                                                                  {"ITEM_MIN", "QuietNaN"},
                                                                  {"QuietNaN", "RACEID_SIZE_"},
                                                                  {"SINF_Name", "ITEMSTOCK"},
                                                                  {"show_gift_dialog_", "MLUA_H"},
                                                                  {"MLUA_H", "NaN"},
                                                                  {"NaN", "T_SIZE"},
                                                                  {"DIR_L", "OBJ_SetActive"},
                                                                  {"SCD_SetCameraLock", "EFFTEST_H"},
                                                                  {"TAG_Camera", "EFFTEST_SetEnable"},
                                                                  {"EFFTEST_Begin", "GMT_EXIT"},
                                                                  {"GMT_MIXING", "GM_ClearItemList"}};
  // Fields and methods are left out, so a class stands directly next to the entries registered
  // before and after it.
  std::vector<std::string> order;
  for (const auto& e : ScriptApiCatalogue())
    if (e.kind != script_api_kind::kField && e.kind != script_api_kind::kMethod) order.push_back(e.name);
  for (const auto& [first, second] : pairs) {
    auto at = std::find(order.begin(), order.end(), first);
    ASSERT_NE(at, order.end()) << first;
    // Guards the dereference below: a name found in last place has no neighbour to read.
    ASSERT_NE(at + 1, order.end()) << first;
    EXPECT_EQ(*(at + 1), second) << "after " << first;
  }
  EXPECT_EQ(order.front(), "GetVar");
  EXPECT_EQ(order.back(), "GM_EmuBattleWin");
}

TEST(ScriptApiCatalogue, ConstantValuesScriptsCompareAgainst) {
  // The keys join module and name with a dot, so a global's key begins with the dot, as in
  // ".LEVEL_MAX".
  std::map<std::string, double> values;
  for (const auto& e : EntriesOf(script_api_kind::kConstant)) values[e.module + "." + e.name] = e.value;
  const std::vector<std::pair<std::string, double>> expected = {{".LEVEL_MAX", 50},
                                                                {".MONEY_MAX", 1000000},
                                                                {".ITEM_MAX", 999},
                                                                {".RACEID_SIZE_", 2147483647},
                                                                {".RACE_Kouta", 929},
                                                                {".RACE_EnemyEnd", 4000},
                                                                {".BTLDIR_Unknown", -1},
                                                                {".BTLRESULT_Error", -2},
                                                                {".BTLDIFFICULTY_VeryEasy", -2},
                                                                {".MATCHMODE_Veteran", 3},
                                                                {".MKD_Difficulty", 35},
                                                                {".UINF__Combine_", 111},
                                                                {".UINF_OutOfHiding", 202},
                                                                {".IINF_AddStock", 101},
                                                                {".SINF_Name", 1},
                                                                {".MLUA_H", 1},
                                                                {".T_PI4", 26},
                                                                {".DIR_NW", 7},
                                                                {".DIR_L", 6},
                                                                {".EFFRSL_DEBUG", 99},
                                                                {".TAG_Camera", -20},
                                                                {"gmenu.GMT_EXIT", -100},
                                                                {"gmenu.GMT_UNIT_CHANGE", -99},
                                                                {"gmenu.GMT_MIXING", 4}};
  // A name missing from the catalogue is created here with the value 0. That still fails, because
  // no expected value is 0; keep it so when adding rows.
  for (const auto& [name, value] : expected) EXPECT_EQ(values[name], value) << name;
}

// ---- every constant ----

class ConstantTest : public ApiHostTest, public ::testing::WithParamInterface<ScriptApiEntry> {};

TEST_P(ConstantTest, IsANumberWithItsValue) {
  const auto& e = GetParam();
  const std::string table = e.module.empty() ? "_G" : e.module;
  // rawget skips metatables, so the constant must be stored in the table itself and not be
  // supplied by a lookup function.
  EXPECT_EQ(Eval("type(rawget(" + table + ", '" + e.name + "'))"), "number");
  // The comparison happens inside Lua. The value is written with six decimals, so 35 becomes
  // "35.000000", which Lua reads back as the same number. A constant with a finer fraction would
  // not survive this.
  EXPECT_EQ(Eval("rawget(" + table + ", '" + e.name + "') == " + std::to_string(e.value)), "true");
}

// Makes one test for each constant in the catalogue, each with a fresh host, so a new constant is
// covered without a change here.
INSTANTIATE_TEST_SUITE_P(All, ConstantTest, ::testing::ValuesIn(EntriesOf(script_api_kind::kConstant)),
                         EntryName);

// ---- every function ----

class FunctionTest : public ApiHostTest, public ::testing::WithParamInterface<ScriptApiEntry> {
 protected:
  // The Lua arguments with position `replace` (1-based) given as `value`.
  std::string Args(size_t replace = 0, const std::string& value = "") {
    std::vector<std::string> args;
    const auto& params = GetParam().params;
    // Positions count from 1, so the default of 0 replaces nothing and gives a fully valid list.
    for (size_t i = 0; i < params.size(); ++i)
      args.push_back(i + 1 == replace ? value : ValidSample(params[i].word).lua);
    return Join(args);
  }
};

TEST_P(FunctionTest, IsAFunctionInItsTable) {
  const auto& e = GetParam();
  // Functions of a module must lie in that module's own table; rawget keeps an inherited entry
  // from passing.
  EXPECT_EQ(Eval("type(rawget(" + (e.module.empty() ? std::string("_G") : e.module) + ", '" + e.name + "'))"),
            "function");
}

TEST_P(FunctionTest, AValidCallReachesTheOperationWithConvertedValues) {
  const auto& e = GetParam();
  // select('#', ...) counts the returned values, which tells a function that returns nothing from
  // one that returns nil. The parentheses around the second (...) cut the list to its first value,
  // whose type is then reported.
  ASSERT_TRUE(
      Run("local function count(...) return select('#', ...), (...) end\n"
          "local n, v = count(" +
          Path(e) + "(" + Args() +
          "))\n"
          "__result = n == 0 and 'none' or type(v)"))
      << testkit::LogText();
  EXPECT_EQ(Global("__result"), ExpectedLuaType(e));
  std::vector<std::string> received;
  for (const auto& p : e.params) received.push_back(ValidSample(p.word).received);
  EXPECT_EQ(LastCall(e.name), Join(received));
  // One script call must give exactly one operation call; a binding that ran it twice would still
  // pass the check of the arguments.
  EXPECT_EQ(CallsOf(e.name), 1u);
}

TEST_P(FunctionTest, MissingExtraAndWrongArgumentsRaiseTheFrameErrors) {
  const auto& e = GetParam();
  // The line is 1 because ErrorOf puts the call on the first line of its chunk. The message names
  // the function without its module, so an error in gmenu.GM_Store speaks of 'GM_Store'.
  const std::string head = "[string \"t\"]:1: error in function '" + e.name + "'.\n     argument #";
  const size_t n = e.params.size();
  // One argument too many.
  std::string extra = Args();
  // The surplus 1 follows a full valid list, so the earlier arguments pass and the error falls on
  // position n + 1. For GetVar('t',1) that is argument #2.
  extra += (extra.empty() ? "" : ",") + std::string("1");
  EXPECT_EQ(ErrorOf(Path(e) + "(" + extra + ")"),
            head + std::to_string(n + 1) + " is 'number'; '[no object]' expected.\n");
  // No argument is optional: the last one left out fails its test.
  if (n > 0) {
    std::vector<std::string> args;
    // Stops one short of the end. For SetVar the call becomes SetVar('t') and the error must name
    // argument #2 as missing.
    for (size_t i = 0; i + 1 < n; ++i) args.push_back(ValidSample(e.params[i].word).lua);
    EXPECT_EQ(ErrorOf(Path(e) + "(" + Join(args) + ")"),
              head + std::to_string(n) + " is '[no object]'; '" + TypeWord(e.params[n - 1].word) + "' expected.\n");
  }
  if (n > 0) {
    // Each position given a value of no accepted type.
    for (size_t i = 0; i < n; ++i) {
      const std::string& word = e.params[i].word;
      // A table is refused by numbers and strings alike. A number would not do as the wrong value
      // for a string, since it is accepted as text, but a boolean does refuse it.
      const std::string wrong = word == "bool" ? "1" : "{}";
      EXPECT_EQ(ErrorOf(Path(e) + "(" + Args(i + 1, wrong) + ")"),
                head + std::to_string(i + 1) + " is '" + (word == "bool" ? "number" : "table") + "'; '" +
                    TypeWord(word) + "' expected.\n");
    }
  }
  // Checked after the whole series of failing calls, so it also shows that arguments are tested
  // before the operation is entered.
  EXPECT_EQ(CallsOf(e.name), 0u) << "the operation ran after an argument error";
}

TEST_P(FunctionTest, NilFollowsTheRuleOfEachType) {
  const auto& e = GetParam();
  // Both lists are filled in step: what the script passes and what the operation should get.
  // Numbers refuse nil and so keep a valid sample. A boolean turns nil into false. A string turns
  // it into an empty text, unless the catalogue says that nil keeps its meaning there.
  std::vector<std::string> args, received;
  bool numberSeen = false;
  size_t firstNumber = 0;
  for (size_t i = 0; i < e.params.size(); ++i) {
    const auto& p = e.params[i];
    if (IsNumberWord(p.word)) {
      // Remembers the first number's position, counted from 1, for the failing call at the end.
      if (!numberSeen) firstNumber = i + 1;
      numberSeen = true;
      args.push_back(ValidSample(p.word).lua);
      received.push_back(ValidSample(p.word).received);
    } else {
      args.push_back("nil");
      received.push_back(p.word == "bool" ? "b:false" : (p.keepsNil ? "nil" : "s:"));
    }
  }
  ASSERT_TRUE(Run(Path(e) + "(" + Join(args) + ")")) << testkit::LogText();
  EXPECT_EQ(LastCall(e.name), Join(received));
  // The other arguments are valid here, so the nil is the only thing that can raise the error. A
  // function without number arguments has nothing to refuse.
  if (numberSeen) {
    EXPECT_EQ(ErrorOf(Path(e) + "(" + Args(firstNumber, "nil") + ")"),
              "[string \"t\"]:1: error in function '" + e.name + "'.\n     argument #" +
                  std::to_string(firstNumber) + " is 'nil'; 'number' expected.\n");
  }
}

// Takes plain functions only. Methods need an object as their first argument, so the ITEMSTOCK
// tests below cover them.
INSTANTIATE_TEST_SUITE_P(All, FunctionTest, ::testing::ValuesIn(EntriesOf(script_api_kind::kFunction)),
                         EntryName);

// ---- the classes and the variable ----

TEST_F(ApiHostTest, ClassesAreTablesWithTheirMembers) {
  for (const auto& e : ScriptApiCatalogue()) {
    if (e.kind == script_api_kind::kClass) {
      EXPECT_EQ(Eval("type(" + e.name + ")"), "table") << e.name;
    }
    if (e.kind == script_api_kind::kMethod) {
      // For a method the module is its class, so this looks in the class table itself. The ".call"
      // entries are checked here too.
      EXPECT_EQ(Eval("type(rawget(" + e.module + ", '" + e.name + "'))"), "function") << e.name;
    }
  }
  // Every field reads and writes as a number on an object of its class.
  ASSERT_TRUE(Run("objects = { USERICONINF = _GetUserIconInfo(), ITEMSTOCK = ITEMSTOCK() }"));
  for (const auto& e : EntriesOf(script_api_kind::kField)) {
    const std::string field = "objects." + e.module + "." + e.name;
    // Writing 7.5 and reading 7 proves that the value went through an integer field of the object.
    // An ordinary Lua table would have kept 7.5.
    ASSERT_TRUE(Run(field + " = 7.5")) << field << testkit::LogText();
    EXPECT_EQ(Eval(field), "7") << field;
  }
  // The three numbers differ, so two fields read in the wrong order would show.
  recorder.answers["_GetUserIconInfo"].icon = {16, 12, 32};
  EXPECT_EQ(Eval("(function() local i = _GetUserIconInfo() return i.div_x .. ',' .. i.div_y .. ',' .. i.size "
                 "end)()"),
            "16,12,32");
  // A new object must start with zeros rather than with whatever its memory held.
  EXPECT_EQ(
      Eval("(function() local o = ITEMSTOCK() return o.total .. ',' .. o.stock .. ',' .. o.rental end)()"),
      "0,0,0");
}

// The text form is total=stock+rental, and the check asks whether that equation holds. With 5, 3
// and 1 it fails; a rental of 2.9 is stored as 2, and 5 = 3 + 2 passes.
TEST_F(ApiHostTest, ItemStockMakesObjectsAndAnswersItsMethods) {
  EXPECT_EQ(Eval("tostring(ITEMSTOCK:new_local())"), "0=0+0");
  EXPECT_EQ(Eval("ITEMSTOCK():check_item_count()"), "true");
  // The object is put in a global, because each Run and Eval is a chunk of its own and a local
  // would be gone by the next one.
  ASSERT_TRUE(Run("o = ITEMSTOCK:new() o.total = 5 o.stock = 3 o.rental = 1"));
  EXPECT_EQ(Eval("tostring(o)"), "5=3+1");
  EXPECT_EQ(Eval("o:check_item_count()"), "false");
  ASSERT_TRUE(Run("o.rental = 2.9"));
  EXPECT_EQ(Eval("o:check_item_count()"), "true");
  // A wrapping 32-bit sum, as the game's own records count.
  ASSERT_TRUE(Run("o.total = -2147483648 o.stock = 2147483647 o.rental = 1"));
  // 2147483647 + 1 wraps to -2147483648, which equals the total.
  EXPECT_EQ(Eval("o:check_item_count()"), "true");
}

TEST_F(ApiHostTest, ItemStockErrorsUseTheFrameTexts) {
  EXPECT_EQ(ErrorOf("ITEMSTOCK.new()"),
            "[string \"t\"]:1: error in function 'new'.\n     argument #1 is '[no object]'; 'ITEMSTOCK' "
            "expected.\n");
  // new_local reports its errors under the name 'new', so the text alone does not tell which of
  // the two was called.
  EXPECT_EQ(
      ErrorOf("ITEMSTOCK.new_local({})"),
      "[string \"t\"]:1: error in function 'new'.\n     argument #1 is 'table'; 'ITEMSTOCK' expected.\n");
  EXPECT_EQ(ErrorOf("ITEMSTOCK.check_item_count(1)"),
            "[string \"t\"]:1: error in function 'check_item_count'.\n     argument #1 is 'number'; 'const "
            "ITEMSTOCK' "
            "expected.\n");
  // nil passes the type test that the number 1 failed above, and is caught by a second check for a
  // missing object with a shorter text.
  EXPECT_EQ(ErrorOf("ITEMSTOCK.check_item_count(nil)"),
            "[string \"t\"]:1: invalid 'self' in function 'check_item_count'");
  EXPECT_EQ(ErrorOf("ITEMSTOCK.__tostring(nil)"),
            "[string \"t\"]:1: invalid 'self' in function '__tostring'");
  // Errors in field access carry no chunk name or line, unlike those of functions.
  EXPECT_EQ(ErrorOf("local o = ITEMSTOCK() o.total = {}"),
            "invalid type in variable assignment.\n     value is 'table'; 'number' expected.\n");
  // Reading a field from the class itself, not from an object, leaves the accessor without an
  // object to read.
  EXPECT_EQ(ErrorOf("local x = ITEMSTOCK.total"), "invalid 'self' in accessing variable 'total'");
}

TEST_F(ApiHostTest, FieldAssignmentsConvertLikeArguments) {
  // Not-a-number becomes 0, and values beyond 32 bits stop at the nearest limit instead of
  // wrapping.
  ASSERT_TRUE(Run("o = ITEMSTOCK() o.total = 0/0 o.stock = 1e20 o.rental = -1e20"));
  EXPECT_EQ(Eval("tostring(o)"), "0=2147483647+-2147483648");
  // A numeric string is accepted as 12 and -2.9 is cut to -2. The rental is not assigned again, so
  // it keeps its limit from before.
  ASSERT_TRUE(Run("o.total = '12' o.stock = -2.9"));
  EXPECT_EQ(Eval("tostring(o)"), "12=-2+-2147483648");
}

TEST_F(ApiHostTest, QuietNaNIsReadOnlyAndUnequalToItself) {
  // Comparing with itself is the test for a NaN, the one kind of number that is unequal to itself.
  EXPECT_EQ(Eval("QuietNaN ~= QuietNaN"), "true");
  EXPECT_EQ(Eval("type(QuietNaN)"), "number");
  // No setter: the assignment stores an ordinary global that hides it.
  ASSERT_TRUE(Run("QuietNaN = 5"));
  EXPECT_EQ(Eval("QuietNaN"), "5");
}

TEST_F(ApiHostTest, GmenuHoldsOnlyItsOwnConstants) {
  // Functions live in the same table, so just the numbers are counted. Eight would mean that a
  // global constant had slipped into the module.
  ASSERT_TRUE(Run("__n = 0 for k, v in pairs(gmenu) do if type(v) == 'number' then __n = __n + 1 end end"));
  EXPECT_EQ(Global("__n"), "7");
  EXPECT_EQ(Eval("rawget(_G, 'GMT_EXIT')"), "nil");
  EXPECT_EQ(Eval("rawget(gmenu, 'MONEY_MAX')"), "nil");
}

// ---- conversions and texts seen from a script ----

TEST_F(ApiHostTest, TheFramesExamplesGiveTheirTexts) {
  // These texts are written out in full, so they don't depend on the helpers that assemble the
  // expected messages in FunctionTest.
  EXPECT_EQ(ErrorOf("GetVar()"),
            "[string \"t\"]:1: error in function 'GetVar'.\n     argument #1 is '[no object]'; 'string' "
            "expected.\n");
  EXPECT_EQ(ErrorOf("GetVar('a', 1)"),
            "[string \"t\"]:1: error in function 'GetVar'.\n     argument #2 is 'number'; '[no object]' "
            "expected.\n");
  EXPECT_EQ(
      ErrorOf("SetVar('a', 'x')"),
      "[string \"t\"]:1: error in function 'SetVar'.\n     argument #2 is 'string'; 'number' expected.\n");
  // The function takes no arguments, so the first one given is already the surplus one.
  EXPECT_EQ(ErrorOf("gmenu.GM_Store(1)"),
            "[string \"t\"]:1: error in function 'GM_Store'.\n     argument #1 is 'number'; '[no object]' "
            "expected.\n");
  EXPECT_EQ(ErrorOf("gmenu.GM_Studio()"),
            "[string \"t\"]:1: error in function 'GM_Studio'.\n     argument #1 is '[no object]'; 'boolean' "
            "expected.\n");
  // Arguments 4 and 5 are both missing, but the checks go from left to right and stop at the first
  // failure.
  EXPECT_EQ(
      ErrorOf("get_mk_data_i_(MKD_Difficulty, 0, 0)"),
      "[string \"t\"]:1: error in function 'get_mk_data_i_'.\n     argument #4 is '[no object]'; 'number' "
      "expected.\n");
}

TEST_F(ApiHostTest, TheGameDataAndStageFunctionsTakeTheirWholeListsAndNoLess) {
  struct Case {
    const char* call;
    const char* function;
    const char* received;  ///< "" when the call fails before the operation
    const char* error;
  };
  // The constants are looked up by the script, so MKD_Difficulty arrives as 35. The failing rows
  // leave out just the last argument, which shows that trailing arguments have no defaults.
  const Case cases[] = {
      {"get_mk_data_i_(MKD_Difficulty, 0, 0, 0, 0)", "get_mk_data_i_", "i:35,i:0,i:0,d:0,i:0", ""},
      {"get_mk_data_s_(MKD_UnitInfo, 3, UINF_Name, 0, 9)", "get_mk_data_s_", "i:4,i:3,i:2,d:0,i:9", ""},
      {"set_mk_data_f_(MKD_CameraDis, 30, 0, 0, 2.5, 0)", "set_mk_data_f_", "i:19,d:30,i:0,i:0,d:2.5,d:0", ""},
      {"set_mk_data_s_(MKD_AddUnit, nil, 0, 0, 1, 2)", "set_mk_data_s_", "i:7,s:,i:0,i:0,d:1,d:2", ""},
      {"load_battle_stage_(3, false)", "load_battle_stage_", "i:3,b:false", ""},
      {"get_mk_data_i_(MKD_Difficulty, 0, 0, 0)", "get_mk_data_i_", "",
       "error in function 'get_mk_data_i_'.\n     argument #5 is '[no object]'; 'number' expected.\n"},
      {"get_mk_data_f_(MKD_Difficulty, 0, 0, 0)", "get_mk_data_f_", "",
       "error in function 'get_mk_data_f_'.\n     argument #5 is '[no object]'; 'number' expected.\n"},
      {"set_mk_data_i_(MKD_UnitInfo, 5, 3, UINF_Level)", "set_mk_data_i_", "",
       "error in function 'set_mk_data_i_'.\n     argument #5 is '[no object]'; 'number' expected.\n"},
      {"set_mk_data_s_(MKD_AddUnit, 'x', 0, 0, 1)", "set_mk_data_s_", "",
       "error in function 'set_mk_data_s_'.\n     argument #6 is '[no object]'; 'number' expected.\n"},
      {"load_battle_stage_(3)", "load_battle_stage_", "",
       "error in function 'load_battle_stage_'.\n     argument #2 is '[no object]'; 'boolean' expected.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Earlier rows may already have called the same function with success, so a failing row must
    // leave the count unchanged rather than at zero.
    const size_t before = CallsOf(c.function);
    if (*c.received) {
      ASSERT_TRUE(Run(c.call)) << testkit::LogText();
      EXPECT_EQ(LastCall(c.function), c.received);
    } else {
      // The table leaves out the chunk name and line, which are the same for each row and are
      // added here.
      EXPECT_EQ(ErrorOf(c.call), std::string("[string \"t\"]:1: ") + c.error);
      EXPECT_EQ(CallsOf(c.function), before);
    }
  }
}

TEST_F(ApiHostTest, NumericStringsAreNumbersAndNumbersAreTexts) {
  ASSERT_TRUE(Run("SetVar('a', '12') GetVar(12)"));
  EXPECT_EQ(LastCall("SetVar"), "s:a,i:12");
  EXPECT_EQ(LastCall("GetVar"), "s:12");
}

TEST_F(ApiHostTest, EveryNumberKindConvertsTheEdgeValuesAsDefined) {
  struct Case {
    const char* call;
    const char* function;
    const char* received;
  };
  // Each number kind has its own rule. A script_int stops at its limits, so 3e9 gives 2147483647.
  // A script_uint wraps -1 to 4294967295 but turns -1e20 into 0. A script_id wraps 3e9 to
  // 3000000000 - 4294967296 = -1294967296, while 1e20 gives -1. Floats stop at the largest finite
  // value, even for infinity, and let NaN through; the integer kinds turn it into 0.
  const Case cases[] = {
      {"SetVar('a', 2.9)", "SetVar", "s:a,i:2"},
      {"SetVar('a', -2.9)", "SetVar", "s:a,i:-2"},
      {"SetVar('a', 1e20)", "SetVar", "s:a,i:2147483647"},
      {"SetVar('a', -1e20)", "SetVar", "s:a,i:-2147483648"},
      {"SetVar('a', 3e9)", "SetVar", "s:a,i:2147483647"},
      {"SetVar('a', 0/0)", "SetVar", "s:a,i:0"},
      {"_playmusic(1, -1, 0)", "_playmusic", "i:1,u:4294967295,i:0"},
      {"_playmusic(1, 1e20, 0)", "_playmusic", "i:1,u:4294967295,i:0"},
      {"_playmusic(1, -1e20, 0)", "_playmusic", "i:1,u:0,i:0"},
      {"_playmusic(1, 3e9, 0)", "_playmusic", "i:1,u:3000000000,i:0"},
      {"_playmusic(1, 0/0, 0)", "_playmusic", "i:1,u:0,i:0"},
      {"gmenu.GM_AddItemList(7.9)", "GM_AddItemList", "i:7"},
      {"gmenu.GM_AddItemList(-3)", "GM_AddItemList", "i:-3"},
      {"gmenu.GM_AddItemList(3e9)", "GM_AddItemList", "i:-1294967296"},
      {"gmenu.GM_AddItemList(1e20)", "GM_AddItemList", "i:-1"},
      {"gmenu.GM_AddItemList(0/0)", "GM_AddItemList", "i:0"},
      {"OBJ_SetPos(1, 1e20, -1e20, 3e9)", "OBJ_SetPos", "i:1,f:1.00000002e+20,f:-1.00000002e+20,f:3e+09"},
      {"OBJ_SetPos(1, 1e39, -1/0, 0/0)", "OBJ_SetPos", "i:1,f:3.40282347e+38,f:-3.40282347e+38,f:nan"},
      {"OBJ_SetPos(1, QuietNaN, 5, NaN and QuietNaN)", "OBJ_SetPos", "i:1,f:nan,f:5,f:nan"},
      {"_setbgcolor(1/0, -1/0, 0/0)", "_setbgcolor", "i:2147483647,i:-2147483648,i:0"},
  };
  for (const auto& c : cases) {
    // "NaN and QuietNaN" in one row yields QuietNaN, because any number counts as true in Lua. If
    // NaN were not defined, the argument would be nil and the call would fail.
    ASSERT_TRUE(Run(c.call)) << c.call << testkit::LogText();
    EXPECT_EQ(LastCall(c.function), c.received) << c.call;
  }
}

TEST_F(ApiHostTest, NilKeepsItsMeaningOnlyWhereItHasOne) {
  // _face and _name both take a nil text, but just the first lets the operation see it; the second
  // gets an empty string.
  ASSERT_TRUE(Run("_face(nil) _getvoicetime(nil) _GetLoginParam(nil) gmenu.GM_AddUnit(9, nil) _name(nil)"));
  EXPECT_EQ(LastCall("_face"), "nil");
  EXPECT_EQ(LastCall("_getvoicetime"), "nil");
  EXPECT_EQ(LastCall("_GetLoginParam"), "nil");
  EXPECT_EQ(LastCall("GM_AddUnit"), "i:9,nil");
  EXPECT_EQ(LastCall("_name"), "s:");
  ASSERT_TRUE(Run("_snapshot_for_save(nil)"));
  EXPECT_EQ(LastCall("_snapshot_for_save"), "b:false");
}

TEST_F(ApiHostTest, TextResultsMayBeNilWhereTheFunctionSaysSo) {
  // No answer is set yet, so the operation has no text and the script sees nil.
  EXPECT_EQ(Eval("_GetCancelLabel()"), "nil");
  recorder.answers["_GetCancelLabel"].text = "back";
  EXPECT_EQ(Eval("_GetCancelLabel()"), "back");
  // No answer is set for this one either, yet it gives a string, because its result is not one
  // that may be nil.
  EXPECT_EQ(Eval("type(_GetUserIconPath())"), "string");
  EXPECT_EQ(Eval("type(_LoadUserIcon('', 16, 16, 32))"), "userdata");
  // The boxed "BOOL" is a true value whatever it holds.
  EXPECT_EQ(Eval("_LoadUserIcon('', 16, 16, 32) and 'yes' or 'no'"), "yes");
}

TEST_F(ApiHostTest, TheBoxedBoolIsCollectedWithTheCollectorOfItsType) {
  // tolua++ frees a box without a collector with free(); the box was made with new.
  lua_State* L = host.state;
  // Fetches the metatable by its type name; the next steps read its ".collector" field with a raw
  // access, so an inherited one does not count.
  luaL_getmetatable(L, "BOOL");
  lua_pushstring(L, ".collector");
  lua_rawget(L, -2);
  EXPECT_TRUE(lua_isfunction(L, -1));
  // Removes both the field and the metatable, leaving the stack as it was before the chunk runs.
  lua_pop(L, 2);
  // None of the 100 boxes is kept, so the full collection at the end has them to free through the
  // collector.
  EXPECT_TRUE(Run("for i = 1, 100 do _LoadUserIcon('', 16, 16, 32) end collectgarbage()"));
}

TEST_F(ApiHostTest, AnArgumentErrorInAScriptIsReportedWithItsNameAndLine) {
  const std::string chunk = "local a = 1\nGetVar()\n";
  // Calls the host directly, because Run names each chunk "t" and this test needs a file-like
  // name. There is no pcall in the chunk, so the error reaches the host, which returns false and
  // logs it.
  EXPECT_FALSE(host.RunBuffer(chunk.data(), chunk.size(), "script\\story.lua"));
  const std::string log = testkit::LogText();
  // Only the end of the chunk name is matched. The line is 2, where GetVar stands, not the first
  // line of the chunk.
  EXPECT_NE(log.find("story.lua\"]:2: error in function 'GetVar'."), std::string::npos) << log;
  EXPECT_NE(log.find("argument #1 is '[no object]'; 'string' expected."), std::string::npos) << log;
}

}  // namespace

namespace {

TEST(ScriptApiRegistration, PlacesEverythingIntoAFreshStateAndAnswersOne) {
  // Uses a bare state without the fixture, so the registration has to work with no host around it.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  EXPECT_EQ(RegisterScriptApiBindings(L), 1);
  lua_getfield(L, LUA_GLOBALSINDEX, "GM_EmuBattleWin");
  EXPECT_TRUE(lua_isnil(L, -1)) << "gmenu functions stay in their module";
  lua_getfield(L, LUA_GLOBALSINDEX, "gmenu");
  lua_getfield(L, -1, "GM_EmuBattleWin");
  EXPECT_TRUE(lua_isfunction(L, -1));
  // Closing the state drops the values still on its stack, so they are not popped one by one.
  lua_close(L);
}

}  // namespace

namespace {

TEST_F(ApiHostTest, TheStandInLogsEachFunctionOnceTheFirstTimeItIsCalled) {
  testkit::ResetLog();
  ASSERT_TRUE(Run("_stopmusic() _stopmusic() _playmusic(1, 2, 3) _stopmusic()"));
  const std::string log = testkit::LogText();
  // Counts how often a line occurs by searching again from one character past each hit.
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("script function _stopmusic is not built yet"), 1u) << log;
  EXPECT_EQ(count("script function _playmusic is not built yet"), 1u) << log;
  testkit::ResetLog();
  ASSERT_TRUE(Run("_stopmusic()"));
  EXPECT_EQ(testkit::LogText().find("not built yet"), std::string::npos);
}

TEST_F(ApiHostTest, TheStandInKeepsOnlyTheLatestCalls) {
  // Makes 5001 calls, which must be more than the recorder keeps. If the limit is raised past
  // that, the loop has to grow too.
  ASSERT_TRUE(Run("for i = 1, 5000 do _stopmusic() end _playmusic(1, 2, 3)"));
  EXPECT_EQ(recorder.calls.size(), kMaxRecordedCalls);
  // The newest call survives, so it is the oldest ones that are dropped and LastCall still finds
  // what a test has just done.
  EXPECT_EQ(recorder.calls.back().function, "_playmusic");
  EXPECT_EQ(LastCall("_playmusic"), "i:1,u:2,i:3");
}

}  // namespace
