#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Cases that spend their time waiting (for processes, sockets, a protocol's pace) and not on the
// processor, run at the same time. A case registers its body under its test's full name
// ("Suite.Case", "Prefix/Suite.Case/Param"); the suite's SetUpTestSuite calls start(), which runs
// the bodies of the suite's selected cases on a few threads of their own, in the suite's order;
// each case's test calls finish(), which waits for its body and reports the body's failures as
// its own. A body's assertions are recorded on its thread (an ASSERT ends the body as it would
// end a test), so none lands on whatever test is current. Bodies share the process: they must
// not use process-wide state one at a time (a log capture, the working folder, a signal
// handler).
class ConcurrentCases {
 public:
  using Body = std::function<void()>;

  // Registers a body (at static initialisation); answers true, for a static to hold.
  static bool add(const std::string& name, Body body) {
    bodies()[name] = std::move(body);
    return true;
  }

  // Registers a body for each case of a table of a parameterised test, under `test` (its
  // "Prefix/Suite.Case/") and the case's name, which the instantiation's names must match.
  template <typename Cases, typename CaseBody>
  static bool addEach(const std::string& test, const Cases& cases, CaseBody body) {
    for (const auto& c : cases) add(test + c.name, [&c, body] { body(c); });
    return true;
  }

  // Starts the bodies of the current suite's selected cases, `threads` at a time at most.
  static void start(size_t threads) {
    current() = std::make_unique<Run>();
    Run& run = *current();
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    for (int i = 0; suite && i < suite->total_test_count(); ++i) {
      const ::testing::TestInfo* info = suite->GetTestInfo(i);
      const std::string name = fullName(*info);
      const auto body = bodies().find(name);
      if (!info->should_run() || body == bodies().end()) continue;
      auto entry = std::make_unique<Entry>();
      entry->name = name;
      entry->body = body->second;
      run.entries.push_back(std::move(entry));
    }
    for (size_t t = 0; t < std::min(threads, run.entries.size()); ++t) {
      run.threads.emplace_back([&run] { work(run); });
    }
  }

  // Waits for the current test's body and reports its failures.
  static void finish() {
    const std::string name = fullName(*::testing::UnitTest::GetInstance()->current_test_info());
    Entry* entry = nullptr;
    if (current()) {
      for (auto& candidate : current()->entries) {
        if (candidate->name == name) entry = candidate.get();
      }
    }
    if (!entry) {
      ADD_FAILURE() << name << " has no body (ConcurrentCases::add) or its suite did not start";
      return;
    }
    Run& run = *current();
    {
      std::unique_lock hold(run.lock);
      run.changed.wait(hold, [&] { return entry->done; });
    }
    for (int i = 0; i < entry->results.size(); ++i) {
      const ::testing::TestPartResult& result = entry->results.GetTestPartResult(i);
      if (!result.failed()) continue;
      ::testing::internal::AssertHelper(result.type(), result.file_name(), result.line_number(),
                                        result.message()) = ::testing::Message();
    }
  }

  // From TearDownTestSuite: waits for every body of the suite.
  static void end() {
    if (!current()) return;
    for (std::thread& thread : current()->threads) thread.join();
    current().reset();
  }

 private:
  struct Entry {
    std::string name;
    Body body;
    ::testing::TestPartResultArray results;
    bool done = false;
  };
  struct Run {
    std::vector<std::unique_ptr<Entry>> entries;
    size_t next = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread> threads;
  };

  static std::map<std::string, Body>& bodies() {
    static std::map<std::string, Body> registered;
    return registered;
  }
  static std::unique_ptr<Run>& current() {
    static std::unique_ptr<Run> run;
    return run;
  }
  static std::string fullName(const ::testing::TestInfo& info) {
    return std::string(info.test_suite_name()) + "." + info.name();
  }

  // Takes the suite's bodies in order until none is left.
  static void work(Run& run) {
    for (;;) {
      Entry* entry = nullptr;
      {
        std::lock_guard hold(run.lock);
        if (run.next == run.entries.size()) return;
        entry = run.entries[run.next++].get();
      }
      {
        ::testing::ScopedFakeTestPartResultReporter record(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
            &entry->results);
        try {
          entry->body();
        } catch (const std::exception& error) {
          ADD_FAILURE() << "the body threw: " << error.what();
        } catch (...) {
          ADD_FAILURE() << "the body threw";
        }
      }
      {
        std::lock_guard hold(run.lock);
        entry->done = true;
      }
      run.changed.notify_all();
    }
  }
};

// A case of a fixture whose SetUpTestSuite and TearDownTestSuite call ConcurrentCases::start and
// ::end: the braces that follow are its body, which runs beside the suite's other cases.
#define CONCURRENT_TEST_F(Fixture, Case)                                 \
  void Fixture##_##Case##_body();                                        \
  [[maybe_unused]] const bool Fixture##_##Case##_added =                 \
      ConcurrentCases::add(#Fixture "." #Case, Fixture##_##Case##_body); \
  TEST_F(Fixture, Case) { ConcurrentCases::finish(); }                   \
  void Fixture##_##Case##_body()
