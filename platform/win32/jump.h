// The non-local exit of the abort checkpoint without a C runtime: the compiler's
// own five-word setjmp, which saves only the frame, stack and resume address.
#pragma once
typedef void* JumpBuffer[5];
#define JUMP_ARM(buffer) __builtin_setjmp(buffer)
#define JUMP_LEAVE(buffer) __builtin_longjmp(buffer, 1)
