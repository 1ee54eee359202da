// How much of the calling thread's stack is left, for the code that recurses
// once per level of nesting: the interpreter's recursion limit counts calls,
// not bytes, and a raised limit or a thread with a small stack lets such code
// run off the end of the stack.
#ifndef TARNWICK_PY_STACK_H
#define TARNWICK_PY_STACK_H

namespace tarnwick_py {

// The lowest address that recursion may reach on this thread: the stack's
// end plus a reserve for the calls made at the deepest level (into the
// interpreter, a finalizer, a hook). Null when the stack's bounds are unknown.
// Computed once per thread.
const char* stack_floor() noexcept;

// Whether the caller's frame lies below `floor`.
inline bool stack_exhausted(const char* floor) noexcept {
  return static_cast<const char*>(__builtin_frame_address(0)) < floor;
}

}  // namespace tarnwick_py

#endif
