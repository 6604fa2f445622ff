/*
 * Keeps the fixed table of skill cards and builds the text keys from each card's id. The table is
 * made once, on the first call of todas(), but holds no words: they are looked up through T::x at
 * each call.
 */
#include "ui/assistente/habilidade.h"

#include "nucleo/textos.h"
#include "ui/controles/icones.h"

using namespace Qt::Literals::StringLiterals;

QString Habilidade::titulo() const {
    // For the id "hab_email" the key is "hab_email_titulo"; a new id needs its three texts under
    // such keys.
    return T::x(id + u"_titulo"_s);
}

QString Habilidade::texto() const {
    return T::x(id + u"_texto"_s);
}

QString Habilidade::exemplo() const {
    return T::x(id + u"_pedido"_s);
}

ContextoDoCartao Habilidade::contexto() const {
    return {titulo(), texto(), exemplo()};
}

const QList<Habilidade>& Habilidade::todas() {
    auto cor = [](QRgb a, QRgb b, QRgb c) {
        return std::array<QColor, 3>{QColor::fromRgba(a), QColor::fromRgba(b), QColor::fromRgba(c)};
    };
    using D = DestinoDoCartao;
    // Rows follow the field order of Habilidade. Moving a row changes its index and so its art's
    // period: index 2 gives 5200 + 260 x 2 = 5720 ms.
    static const QList<Habilidade> lista{
        {u"hab_assistente"_s, Icones::ondaSonora(), cor(0xFF19D3A2, 0xFF2F7BFF, 0xFF7C5CFF),
         D::voz},
        {u"hab_email"_s, Icones::email(), cor(0xFF2F7BFF, 0xFF6A5BFF, 0xFFB45CFF), D::assistente},
        {u"hab_whatsapp"_s, Icones::conversa(), cor(0xFF19D3A2, 0xFF12B98E, 0xFF3FE0B4),
         D::assistente},
        {u"hab_pesquisa"_s, Icones::pesquisaWeb(), cor(0xFF7C5CFF, 0xFF5B7BFF, 0xFF19D3A2),
         D::assistente},
        {u"hab_arquivos"_s, Icones::pastaAberta(), cor(0xFFF2B134, 0xFFE0793C, 0xFFFFD166),
         D::assistente},
        {u"hab_documentos"_s, Icones::documento(), cor(0xFF4FA3FF, 0xFF2F7BFF, 0xFF8ED0FF),
         D::assistente},
        {u"hab_dados"_s, Icones::grafico(), cor(0xFF19D3A2, 0xFF2F7BFF, 0xFF7C5CFF), D::assistente},
        {u"hab_apps"_s, Icones::brilhos(), cor(0xFF7C5CFF, 0xFFB45CFF, 0xFF2F7BFF), D::assistente},
    };
    return lista;
}
