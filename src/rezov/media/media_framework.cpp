/*
 * Defines the shared start-up flag; 0 until a start-up sets it.
 */
#include "rezov/media/media_framework.h"

int32_t MediaFoundationStarted = 0;
