// The non-local exit of the abort checkpoint: the C library's, which the
// sanitizers understand.
#pragma once
#include <setjmp.h>
typedef jmp_buf JumpBuffer;
#define JUMP_ARM(buffer) setjmp(buffer)
#define JUMP_LEAVE(buffer) longjmp(buffer, 1)
