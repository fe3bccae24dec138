#include <windows.h>

#include "pipe_win32.h"
#include "standard_streams.h"

TStandardStreams OwnStandardStreams() {
  TStandardStreams own;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!input || input == INVALID_HANDLE_VALUE || !output || output == INVALID_HANDLE_VALUE)
    return own;
  own.Input = PlainEnd(input);
  own.Output = PlainEnd(output);
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (errors && errors != INVALID_HANDLE_VALUE) own.Errors = PlainEnd(errors);
  return own;
}
