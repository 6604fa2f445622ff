#pragma once
#include "agente/motor/transcricao.h" // the records of session updates live with the transcript
