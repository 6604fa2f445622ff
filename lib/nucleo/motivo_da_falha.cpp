/*
 * Chooses the words that explain a failed write. A system error number is translated first;
 * failing that, the reason is taken from the error's own text.
 */
#include "nucleo/motivo_da_falha.h"

#include "base/erro.h"
#include "nucleo/textos.h"

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

QString motivoDoSistema(int numero) {
    switch (numero) {
    case 0:
        return T::x(u"motivo_desconhecido"_s);
    case ENOSPC:
    case EDQUOT:
        return T::x(u"motivo_sem_espaco"_s);
    case EROFS:
        return T::x(u"motivo_somente_leitura"_s);
    case EACCES:
    case EPERM:
        return T::x(u"motivo_sem_permissao"_s);
    case EFBIG:
        return T::x(u"motivo_grande_demais"_s);
    default:
        return qt_error_string(numero);
    }
}

QString motivoDaFalha(const std::exception& e) {
    if (const auto* arquivo = dynamic_cast<const ErroArquivo*>(&e);
        arquivo && arquivo->numeroDoSistema() != 0)
        return motivoDoSistema(arquivo->numeroDoSistema());
    if (const auto* erro = dynamic_cast<const Erro*>(&e)) {
        // The last separator is used, so one inside the path does not cut early: in "abc: cheio"
        // it is at 3, and mid(5) gives "cheio".
        const qsizetype fim = erro->detalhe().lastIndexOf(u": "_s);
        if (erro->codigo() == u"gravar"_s && fim >= 0)
            return erro->detalhe().mid(fim + 2);
    }
    return textoDoErro(e);
}
