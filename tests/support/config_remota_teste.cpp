/*
 * Saves a default-constructed configuration, then closes Guardar while the temporary HOME still
 * exists.
 */
#include "support/config_remota_teste.h"

#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

void restaurarConfigRemota() {
    AmbienteTeste limpo;
    aguardar(ConfigRemota::gravar(ConfigRemota()));
    Guardar::fechar();
}
