// Loading the matrices of matrix/matrix.h into the fixed-function pipeline (GL thread).
#pragma once

#include "matrix/matrix.h"

// GL_MODELVIEW = matrix_view × matrix_model.
void matrix_apply_modelview();
// GL_PROJECTION = matrix_projection.
void matrix_apply_projection();
