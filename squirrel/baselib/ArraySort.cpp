#include "squirrel/baselib/ArraySort.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sqvm::baselib {

namespace {

class Sorter {
 public:
  // The look-ahead pays only for a comparator given objects (an array of numbers has nothing
  // to fetch); the first element stands for the rest.
  Sorter(VM* v, Array* a, const Value& cmp)
      : v_(v),
        a_(a),
        cmp_(cmp),
        lookAhead_(cmp._type != OT_NULL && !a->values.empty() && ISREFCOUNTED(a->values[0]._type)) {
  }

  bool sort() {
    const int64_t n = static_cast<int64_t>(a_->values.size());
    if (n <= 1) return true;
    for (int64_t i = n / 2; i >= 0; --i) {
      if (!siftDown(i, n - 1)) return false;
    }
    for (int64_t i = n - 1; i >= 1; --i) {
      if (!swap(0, i) || !siftDown(0, i - 1)) return false;
    }
    return true;
  }

 private:
  // The comparator may change the array; every access is checked again.
  bool element(int64_t i, Value& out) {
    if (i < 0 || static_cast<size_t>(i) >= a_->values.size())
      return v_->raise("array resized during sort");
    out = a_->values[i];
    return true;
  }
  bool swap(int64_t i, int64_t j) {
    auto& vals = a_->values;
    if (static_cast<size_t>(i) >= vals.size() || static_cast<size_t>(j) >= vals.size()) {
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
  [[gnu::always_inline]] bool compare(int64_t i, int64_t j, int32_t& r) {
    if (cmp_._type == OT_NULL) {
      // Two integers need neither copies nor the general comparison (which could run script
      // code and change the array under references to its elements).
      const auto& vals = a_->values;
      if (static_cast<size_t>(i) < vals.size() && static_cast<size_t>(j) < vals.size() &&
          vals[i]._type == OT_INTEGER && vals[j]._type == OT_INTEGER) {
        r = integerOrder(vals[i].i(), vals[j].i());
        return true;
      }
    }
    if (cmp_._type == OT_NULL) {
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
    if (cmp_._type == OT_CLOSURE) {
      ok = v_->callClosure(asClosure(cmp_), ret, v_->rootTable, vals[static_cast<size_t>(i)],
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
  // than each when the comparator reaches it. Only hints: nothing changes.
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
  bool siftDown(int64_t root, int64_t bottom) {
    bool done = false;
    while (root * 2 <= bottom && !done) {
      if (lookAhead_) prefetchAhead(root, bottom);
      int64_t child;
      if (root * 2 == bottom) {
        child = root * 2;
      } else {
        int32_t r;
        if (!compare(root * 2, root * 2 + 1, r)) return false;
        child = r > 0 ? root * 2 : root * 2 + 1;
      }
      int32_t r;
      if (!compare(root, child, r)) return false;
      // Node 0 is its own child: a comparator that calls an element smaller than itself
      // would swap it with itself for ever, so that case ends the sift instead.
      if (r < 0 && child != root) {
        if (!swap(root, child)) return false;
        root = child;
      } else {
        done = true;
      }
    }
    return true;
  }

  VM* v_;
  Array* a_;
  Value cmp_;
  const bool lookAhead_;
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
