#pragma once

namespace platform {

// A flag another thread raises to end a sleep on descriptors at once: its descriptor is readable
// while the flag is set, so a thread that waits for sockets can watch it in the same wait
// (Clock::sleepUntilReadable). Setting it again while set changes nothing.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // -1 when the system could not make one; set and clear then do nothing and waits on it only
  // end by their time-out.
  int descriptor() const { return descriptor_; }
  void set();
  void clear();
  bool isSet() const;

 private:
  int descriptor_;
};

}  // namespace platform
