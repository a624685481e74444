#pragma once
// The MIDI model's side of the staves' voice instruments: it makes an instrument with the settings a staff
// stores for the voice, links the two both ways and keeps the instrument in the document's instrument set.
// The staves reach it through the score's instrument host, installed here.

// Installs the host once; later calls change nothing.
void RegisterStaffInstruments();
