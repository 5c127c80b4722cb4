// The registry roots our programs use; shared by TRegistry and the raw
// calls beneath it.
#pragma once

enum class TRootKey { CurrentUser, LocalMachine };
