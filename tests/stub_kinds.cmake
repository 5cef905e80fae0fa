# The two stubs that tests about the executable format, and every Wine scenario,
# run against: one table row each, run once per stub. For each kind:
#   SFX_<kind>_STUB     the stub
#   SFX_<kind>_BUILD    its build tree (the test driver and the recorder are there too)
#   SFX_<kind>_TAG      what the kind adds to a test's name ("" for the PE32 stub,
#                       whose tests keep their names)
#   SFX_<kind>_WINE     the name prefix of its Wine tests, and its prefix fixture
#                       and lock (each architecture has a Wine prefix of its own)
set(SFX_WIN32_BUILD ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
  "The Win32 build tree that holds sfxstub.exe and sfxdriver.exe")
set(SFX_WIN64_BUILD ${CMAKE_SOURCE_DIR}/build/win64 CACHE PATH
  "The Win64 build tree that holds sfxstub64.exe and its sfxdriver.exe")
set(SFX_STUB_KINDS pe32 pe32plus)
set(SFX_pe32_BUILD ${SFX_WIN32_BUILD})
set(SFX_pe32_STUB ${SFX_WIN32_BUILD}/sfxstub.exe)
set(SFX_pe32_TAG "")
set(SFX_pe32_WINE wine)
set(SFX_pe32_ARCH 32)
set(SFX_pe32plus_BUILD ${SFX_WIN64_BUILD})
set(SFX_pe32plus_STUB ${SFX_WIN64_BUILD}/sfxstub64.exe)
set(SFX_pe32plus_TAG "pe32plus.")
set(SFX_pe32plus_WINE wine64)
set(SFX_pe32plus_ARCH 64)

# What every Wine row runs with: a kept session per prefix (a row then starts in a
# second or two instead of booting Wine's own processes again, which takes several
# seconds natively and far more under the emulator that runs 32-bit Wine where the
# kernel refuses 32-bit programs), and a timeout per kind that leaves every row
# room for emulation and a machine whose cores are all busy, without waiting
# forever on a hang.
set(SFX_WINE_ROW_ENV SFX_WINE_KEEP=300)
set(SFX_pe32_ROW_TIMEOUT 600)
set(SFX_pe32plus_ROW_TIMEOUT 600)
