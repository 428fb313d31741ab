// The session queries of the global table as a script sees them: the type of each result and
// its value, without a session and with one.

#include "foundation/omb/ombCore.h"
#include "host/engine/Engine.h"
#include "host/engine/EngineSession.h"
#include "host/globals/GlobalNatives.h"
#include "host/system/System.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "testsupport/LogCapture.h"
#include "testsupport/Text.h"
#include "testsupport/script/RunSnippet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class SessionTestEngine : public Engine {};

// A two-player session seen from the host; player 1 reached the host over the NAT path.
class TwoPlayerSession final : public EngineSession {
 public:
  bool active() const override { return true; }
  void start() override {}
  uint32_t seed() const override { return 0; }
  void setReady() override {}
  bool isReady() const override { return false; }
  bool waitFrame() override { return false; }
  bool closed() const override { return false; }
  void end() override {}
  int32_t playerCount() const override { return 2; }
  int32_t playerIndex() const override { return 0; }
  bool connected(int32_t player) const override { return player == 1; }
  void setLocalInput(const InputSource*) override {}
  bool playerInput(uint32_t, InputSource&) override { return false; }
  void release() override {}
};

class SessionNatives : public testing::Test {
 protected:
  SessionNatives() {
    engine.setup(&system);
    table = engine.scriptManager()->newTable(nullptr);
    registerGlobalApi(table);
    thread = std::make_unique<ScriptThread>(engine.scriptManager(), table);
    thread->context.engine = &engine;
  }

  // "<typeof> <value>" of the expression.
  std::string eval(const std::string& expression) {
    const ScriptObject result = scripttest::runSnippet(
        *thread, "local v = " + expression + "; return typeof v + \" \" + v;");
    const char16_t* text = result.toString();
    return text != nullptr ? testsupport::u8(text) : "(no string)";
  }

  struct CoreUp {
    CoreUp() { ombCoreInit(); }
  } core;
  LogCapture log;
  System system{0};
  SessionTestEngine engine;
  ScriptObject table;
  std::unique_ptr<ScriptThread> thread;
};

struct SessionQuery {
  const char* expression;
  const char* alone;    // without a session
  const char* session;  // in the two-player session
};

TEST_F(SessionNatives, AnswerWithTheirTypesWithAndWithoutASession) {
  const SessionQuery queries[] = {
      {"globalIsDadEvoz()", "bool false", "bool true"},
      {"globalGetDadEvozCount()", "integer 1", "integer 2"},
      {"globalGetDadEvozId()", "integer -1", "integer 0"},
      // The connection flag is a number: the player's connect path, 0 without a session.
      {"globalGetDadEvozConnect(0)", "integer 0", "integer 0"},
      {"globalGetDadEvozConnect(1)", "integer 0", "integer 1"},
      {"globalIsDadEvozReady()", "bool true", "bool false"},
  };
  for (const SessionQuery& q : queries) {
    SCOPED_TRACE(q.expression);
    EXPECT_EQ(eval(q.expression), q.alone);
  }
  system.setSession(std::make_unique<TwoPlayerSession>());
  for (const SessionQuery& q : queries) {
    SCOPED_TRACE(q.expression);
    EXPECT_EQ(eval(q.expression), q.session);
  }
  system.setSession(nullptr);
  EXPECT_TRUE(LogCapture::errors().empty());
}

}  // namespace
