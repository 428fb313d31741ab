#include "squirrel/baselib/ArraySort.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sqvm::baselib {

namespace {

// The heap sort as a machine that stops at every comparison: `x_` and `y_` are the elements to
// compare next, and feed() takes the result and goes on to the next comparison. So the calls of
// a script comparator can be made one after the other in one execution loop
// (VM::callRepeated), which hands each result to the sort without leaving the loop.
class Sorter final : public RepeatedCall {
 public:
  // The look-ahead pays only for a comparator given objects (an array of numbers has nothing
  // to fetch); the first element stands for the rest.
  Sorter(VM* v, Array* a, const Value& cmp)
      : v_(v),
        a_(a),
        cmp_(cmp),
        lookAhead_(cmp._type != OT_NULL && !a->values.empty() && ISREFCOUNTED(a->values[0]._type)),
        n_(static_cast<int64_t>(a->values.size())) {
    closure = cmp._type == OT_CLOSURE ? asClosure(cmp) : nullptr;
    next = &takeInLoop;
  }

  bool sort() {
    if (n_ <= 1) return true;
    phase_ = Phase::Build;
    i_ = n_ / 2;
    root_ = i_;
    bottom_ = n_ - 1;
    Step step = siftStep();
    while (step == Step::Compare) {
      int32_t r;
      if (!compare(x_, y_, r)) return false;
      // The loop of repeated calls may have taken the results and gone on itself.
      step = taken ? settled_ : feed(r);
    }
    return step == Step::Done;
  }

 private:
  enum class Step { Compare, Done, Failed };
  enum class Phase { Build, Extract };

  // The steps of the sift from root_ down to bottom_: at each, the greater child when there
  // are two, then the root against it; a root smaller than that child trades places with it
  // and the sift goes on from there. Node 0 is its own child: a comparator that calls an
  // element smaller than itself would swap it with itself for ever, so that case ends the
  // sift instead.
  template <bool kFullLength = false>
  Step siftStep() {
    return root_ * 2 <= bottom_ ? firstComparison() : nextSift<kFullLength>();
  }
  [[gnu::always_inline]] Step firstComparison() {
    if (lookAhead_) prefetchAhead(root_, bottom_);
    if (root_ * 2 == bottom_) {
      child_ = root_ * 2;
      return compareRoot();
    }
    childrenStage_ = true;
    x_ = root_ * 2;
    y_ = root_ * 2 + 1;
    return Step::Compare;
  }
  Step compareRoot() {
    childrenStage_ = false;
    x_ = root_;
    y_ = child_;
    return Step::Compare;
  }
  // `kFullLength`: the array is known to have the sort's length, so no swap can fail.
  template <bool kFullLength = false>
  Step feed(int32_t r) {
    if (childrenStage_) {
      child_ = r > 0 ? root_ * 2 : root_ * 2 + 1;
      return compareRoot();
    }
    if (r < 0 && child_ != root_) {
      if (!swap<kFullLength>(root_, child_)) return Step::Failed;
      root_ = child_;
      return siftStep<kFullLength>();
    }
    return nextSift<kFullLength>();
  }
  // The sifts one after the other: from n/2 down to 0 over the whole array, then, for i from
  // n-1 down to 1, the first element swapped with the i-th and a sift from 0 to i-1.
  template <bool kFullLength = false>
  Step nextSift() {
    do {
      if (phase_ == Phase::Build && i_ > 0) {
        --i_;
        root_ = i_;
        bottom_ = n_ - 1;
      } else {
        if (phase_ == Phase::Build) {
          phase_ = Phase::Extract;
          i_ = n_;
        }
        if (--i_ < 1) return Step::Done;
        if (!swap<kFullLength>(0, i_)) return Step::Failed;
        root_ = 0;
        bottom_ = i_ - 1;
      }
    } while (root_ * 2 > bottom_);
    return firstComparison();
  }

  // RepeatedCall::next: a comparator's result taken in the loop of repeated calls, and the
  // elements of the next comparison named, which the loop copies to the arguments. An array
  // of another length than the sort's leaves the result to sort(), which raises what that
  // changed array makes it raise; with the length unchanged every index is within the array,
  // so this step calls nothing and needs no registers saved.
  static bool takeInLoop(RepeatedCall& self, SQInteger result) {
    Sorter& s = static_cast<Sorter&>(self);
    const auto& vals = s.a_->values;
    if (static_cast<int64_t>(vals.size()) != s.n_) return false;
    const Step step = s.feed<true>(static_cast<int32_t>(result));
    if (step != Step::Compare) {
      s.settled_ = step;
      s.taken = true;
      return false;
    }
    s.nextArgs[0] = &vals[static_cast<size_t>(s.x_)];
    s.nextArgs[1] = &vals[static_cast<size_t>(s.y_)];
    return true;
  }

  // The comparator may change the array; every access is checked again.
  bool element(int64_t i, Value& out) {
    if (i < 0 || static_cast<size_t>(i) >= a_->values.size())
      return v_->raise("array resized during sort");
    out = a_->values[i];
    return true;
  }
  template <bool kFullLength = false>
  bool swap(int64_t i, int64_t j) {
    auto& vals = a_->values;
    if (!kFullLength &&
        (static_cast<size_t>(i) >= vals.size() || static_cast<size_t>(j) >= vals.size())) {
      return v_->raise("array resized during sort");
    }
    // The two values trade places: no count changes, so none is touched.
    SQObject& a = vals[static_cast<size_t>(i)];
    SQObject& b = vals[static_cast<size_t>(j)];
    const SQObject t = a;
    a = b;
    b = t;
    return true;
  }
  bool compare(int64_t i, int64_t j, int32_t& r) {
    if (cmp_._type == OT_NULL) {
      // Two integers need neither copies nor the general comparison (which could run script
      // code and change the array under references to its elements).
      const auto& vals = a_->values;
      if (static_cast<size_t>(i) < vals.size() && static_cast<size_t>(j) < vals.size() &&
          vals[i]._type == OT_INTEGER && vals[j]._type == OT_INTEGER) {
        r = integerOrder(vals[i].i(), vals[j].i());
        return true;
      }
      Value x, y;
      if (!element(i, x) || !element(j, y)) return false;
      return v_->compare(x, y, r);
    }
    // The elements go straight from the array to the comparator's arguments: nothing runs
    // between the check and the copies.
    const auto& vals = a_->values;
    if (i < 0 || j < 0 || static_cast<size_t>(i) >= vals.size() ||
        static_cast<size_t>(j) >= vals.size()) {
      return v_->raise("array resized during sort");
    }
    Value ret;
    bool ok;
    if (closure) {
      ok = v_->callRepeated(*this, ret, v_->rootTable, vals[static_cast<size_t>(i)],
                            vals[static_cast<size_t>(j)]);
    } else {
      v_->push(v_->rootTable);
      v_->push(vals[static_cast<size_t>(i)]);
      v_->push(vals[static_cast<size_t>(j)]);
      ok = v_->call(cmp_, 3, v_->top - 3, ret, false);
      v_->pop(3);
    }
    if (!ok) {
      if (v_->lastError._type != OT_STRING) v_->raise("compare func failed");
      return false;
    }
    if (taken) return true;
    if (ret._type != OT_INTEGER) {
      return v_->raise("numeric value expected as return value of the compare function");
    }
    r = ret.i();
    return true;
  }
  // Asks the memory system early for what a comparator will read of the elements it is given
  // in a later step of a sift: the next step compares children of either child of this one
  // (4r to 4r+3), so their objects are fetched now, and this step the children (2r, 2r+1),
  // whose objects the step before fetched, so their node arrays are fetched together rather
  // than each when the comparator reaches it. The step after next reads the array's slots
  // 8r to 8r+7 for their objects, so those slots are fetched now too. Only hints: nothing
  // changes.
  [[gnu::always_inline]] static void prefetchObject(const Value& e) {
    if (ISREFCOUNTED(e._type)) {
      const char* p = reinterpret_cast<const char*>(e._unVal.pRefCounted);
      __builtin_prefetch(p);
      __builtin_prefetch(p + 64);
    }
  }
  [[gnu::always_inline]] void prefetchAhead(int64_t root, int64_t bottom) {
    const auto& vals = a_->values;
    const int64_t last = std::min(bottom, static_cast<int64_t>(vals.size()) - 1);
    const Value* e = vals.data();
    if (root * 8 + 7 <= last) {
      __builtin_prefetch(&e[root * 8]);
      __builtin_prefetch(&e[root * 8 + 7]);
    }
    if (root * 4 + 3 <= last) {
      prefetchObject(e[root * 4]);
      prefetchObject(e[root * 4 + 1]);
      prefetchObject(e[root * 4 + 2]);
      prefetchObject(e[root * 4 + 3]);
    } else {
      for (int64_t g = root * 4; g <= last; ++g) prefetchObject(e[g]);
    }
    if (root * 2 + 1 <= last) {
      if (e[root * 2]._type == OT_TABLE) asTable(e[root * 2])->prefetchNodes();
      if (e[root * 2 + 1]._type == OT_TABLE) asTable(e[root * 2 + 1])->prefetchNodes();
    } else if (root * 2 <= last && e[root * 2]._type == OT_TABLE) {
      asTable(e[root * 2])->prefetchNodes();
    }
  }

  VM* v_;
  Array* a_;
  Value cmp_;
  const bool lookAhead_;
  const int64_t n_;
  Phase phase_ = Phase::Build;
  int64_t i_ = 0;               // the sift's place in its phase's loop
  int64_t root_ = 0;            // the node the sift has reached
  int64_t bottom_ = 0;          // the last node of the heap it sifts in
  int64_t child_ = 0;           // the child the root is compared with
  bool childrenStage_ = false;  // x_ and y_ are the two children, not the root and its child
  int64_t x_ = 0, y_ = 0;
  Step settled_ = Step::Done;  // where the loop of repeated calls stopped when it took a result
};

// Integers that lie less than 2^31 apart, sorted without a comparator: their wrapped differences
// order them as plain integers, and equal integers cannot be told apart, so any correct sort
// gives what the heap sort gives. Sorting a copy of the numbers reads memory in runs where the
// heap sort jumps through the whole array. False, with the array untouched, for anything else.
bool sortCloseIntegers(Array* a) {
  auto& vals = a->values;
  int64_t lo = INT64_MAX;
  int64_t hi = INT64_MIN;
  for (const Value& x : vals) {
    if (x._type != OT_INTEGER) return false;
    lo = std::min<int64_t>(lo, x.i());
    hi = std::max<int64_t>(hi, x.i());
  }
  if (hi - lo > INT32_MAX) return false;
  std::vector<SQInteger> numbers;
  numbers.reserve(vals.size());
  for (const Value& x : vals) numbers.push_back(x.i());
  std::sort(numbers.begin(), numbers.end());
  for (size_t i = 0; i < numbers.size(); ++i) vals[i].setInteger(numbers[i]);
  return true;
}

}  // namespace

bool heapSort(VM* v, Array* a, const Value& cmp) {
  Value keep(OT_ARRAY, a);
  if (cmp._type == OT_NULL && a->values.size() > 1 && sortCloseIntegers(a)) return true;
  return Sorter(v, a, cmp).sort();
}

}  // namespace sqvm::baselib
