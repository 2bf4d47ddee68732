#pragma once

#include <windows.h>
#include <winspool.h>

// The winspool calls of a raw document, through a table that a test may point at a stand-in
// spooler (Wine's spooler never takes fewer bytes than it is given, so a short write can only
// be shown with one). Windows side only.
namespace velkano::platform::winspool {

struct DocumentCalls {
  decltype(&::StartDocPrinterW) start_doc = &::StartDocPrinterW;
  decltype(&::StartPagePrinter) start_page = &::StartPagePrinter;
  decltype(&::WritePrinter) write = &::WritePrinter;
  decltype(&::EndPagePrinter) end_page = &::EndPagePrinter;
  decltype(&::EndDocPrinter) end_doc = &::EndDocPrinter;
  decltype(&::AbortPrinter) abort = &::AbortPrinter;
};

// The calls in use; a test replaces entries and restores the table (DocumentCalls{}) afterwards,
// while no document is open.
DocumentCalls& document_calls();

}  // namespace velkano::platform::winspool
