// The MIDI player's playback service, played through the sound layer's MIDI
// output (a software synth rendering into a voice of the own mixer).
#pragma once

// Installs the service as the MIDI player's provider.
void InstallMidiPlayerProvider();
