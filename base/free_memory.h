#pragma once

namespace dorvi::base {

// Hands the memory that the process has freed back to the system. The C library keeps freed
// blocks for later use, and after start-up (two pages set up and one thrown away, the first
// window's layouts) or an update check (the HTTP and TLS libraries' buffers) that is some tens
// of megabytes the process would otherwise go on holding while it sits idle. Costs about a
// millisecond; any thread.
void release_free_memory();

}  // namespace dorvi::base
