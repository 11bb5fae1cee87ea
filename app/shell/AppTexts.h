// The application's texts whose keys are Korean (the language it was written
// in): their English texts, for sessions in any language that has no
// translation of them.
#pragma once

namespace apptexts {

// Hands the English texts to the bundle (once per process is enough).
void install();

} // namespace apptexts
