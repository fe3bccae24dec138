// A browser that no longer reads: starts the command line it is given with standard output a
// pipe that nobody reads (and standard input NUL), and says whether it ended within 30 s, how
// soon, and with what status. Exit status 0 if it ended.
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE unread, output;
  if (!CreatePipe(&unread, &output, &inherit, 65536)) return 2;
  SetHandleInformation(unread, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {sizeof startup};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = CreateFileA("NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, NULL);
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, argv[1], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) return 2;
  const DWORD start = GetTickCount();
  const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  printf("%s after %lu ms, status %lu\n", waited == WAIT_OBJECT_0 ? "ended" : "still running",
         GetTickCount() - start, status);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  return waited == WAIT_OBJECT_0 ? 0 : 1;
}
