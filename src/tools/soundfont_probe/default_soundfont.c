/* Prints FluidSynth's default soundfont setting, at configure time: the
   player looks for that file without opening FluidSynth at its start. */
#include <fluidsynth.h>
#include <stdio.h>

int main(void) {
    fluid_settings_t *settings = new_fluid_settings();
    char *path = NULL;
    if (settings == NULL || fluid_settings_dupstr(settings, "synth.default-soundfont", &path) != FLUID_OK) {
        return 1;
    }
    if (path != NULL) {
        fputs(path, stdout);
        fluid_free(path);
    }
    delete_fluid_settings(settings);
    return 0;
}
