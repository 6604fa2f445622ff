/*
 * Reads JSON straight from a range of bytes, moving one pointer forward without building a tree. A
 * caller peeks with proximo, enters an object with abrirObjeto, loops over proximaChave and
 * consumes each value before asking for the next key; noFim then confirms that nothing follows.
 * The reader accepts less than JSON allows, for example no exponents and no escaped keys, and
 * leaves such texts to a general parser. Once m_falhou is set, the reading methods refuse to go
 * on.
 */
#include "base/leitor_json.h"

#include <array>
#include <cstring>

namespace {

// The bytes a string holds as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> simples = [] {
    std::array<bool, 256> t{};
    // 0x7F counts as plain too, since JSON allows it raw. Bytes from 0x80 on stay false, so UTF-8
    // sequences leave the fast run and get checked.
    for (int c = 0x20; c < 0x80; ++c)
        t[c] = c != '"' && c != '\\';
    return t;
}();

// The end of the run of plain bytes from `p` on.
const char* fimDoSimples(const char* p, const char* fim) {
    // The cast matters where char is signed: a byte from 0x80 on would otherwise be a negative
    // index.
    while (p < fim && simples[uchar(*p)])
        ++p;
    return p;
}

bool eBranco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool continuacao(uchar c) {
    return (c & 0xC0) == 0x80;
}

int valorHex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hex digits at `p` (which has at least four bytes); -1 when they are not.
int quatroHex(const char* p) {
    // Each digit shifts the earlier ones by four bits: "00e9" gives 14 * 16 + 9 = 233. A valid
    // result is never negative, which leaves -1 free for failure.
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = valorHex(p[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

} // namespace

void LeitorJson::pularBrancos() {
    while (m_p < m_fim && eBranco(*m_p))
        ++m_p;
}

// Only skips blanks and looks at one byte, so calling it repeatedly is harmless. The answer is a
// guess from that first byte: "tru" is reported as logico and is refused only when the value is
// consumed.
LeitorJson::Tipo LeitorJson::proximo() {
    if (m_falhou)
        return Tipo::invalido;
    pularBrancos();
    if (m_p >= m_fim)
        return Tipo::invalido;
    switch (*m_p) {
    case '{':
        return Tipo::objeto;
    case '[':
        return Tipo::lista;
    case '"':
        return Tipo::texto;
    case 't':
    case 'f':
        return Tipo::logico;
    case 'n':
        return Tipo::nulo;
    default:
        if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
            return Tipo::numero;
        return Tipo::invalido;
    }
}

bool LeitorJson::abrirObjeto() {
    if (proximo() != Tipo::objeto)
        return falhar("não é um objeto");
    if (m_niveis >= limiteDeNiveis)
        return falhar("aninhamento com mais de 32 níveis");
    ++m_p;
    // Each open object has one bit, set once it has had a member. An earlier object at the same
    // depth may have left its bit set, so it is cleared here; otherwise the first key would be
    // refused for lack of a comma. The level check above also keeps the shift inside the mask.
    m_jaTemMembro &= ~(1u << m_niveis);
    ++m_niveis;
    return true;
}

// Returns false both at the closing brace and on failure, so the end of the loop alone does not
// prove the object was whole. On success the pointer stands just after the colon and the caller
// must consume the value before the next call. `chave` is a view into the input, valid only as
// long as those bytes are.
bool LeitorJson::proximaChave(QByteArrayView& chave) {
    if (m_falhou || m_niveis == 0)
        return falhar("chave fora de um objeto");
    pularBrancos();
    if (m_p >= m_fim)
        return falhar("texto acaba dentro de um objeto");
    const quint32 bit = 1u << (m_niveis - 1);
    if (*m_p == '}') {
        ++m_p;
        --m_niveis;
        return false;
    }
    // After the first member a comma is required, and after the comma a key: {"a":1,} is refused
    // because a brace stands where the quote should be.
    if (m_jaTemMembro & bit) {
        if (*m_p != ',')
            return falhar("falta a vírgula entre membros");
        ++m_p;
        pularBrancos();
    }
    if (m_p >= m_fim || *m_p != '"')
        return falhar("chave que não é texto");
    const char* inicio = m_p + 1;
    const char* q = fimDoSimples(inicio, m_fim);
    if (q < m_fim && *q == '"') {
        m_p = q + 1;
    } else {
        // Not plain ASCII: an escape is left to the general parser; other bytes are checked.
        while (q < m_fim && *q != '"' && *q != '\\')
            ++q;
        // m_p is still on the opening quote here, so lerString checks the key's bytes and moves
        // past its closing quote. Since no escape is present, the raw bytes are the key itself.
        if (q >= m_fim || *q != '"' || !lerString(nullptr, nullptr))
            return falhar("chave com escape ou texto inválido");
    }
    chave = QByteArrayView(inicio, q - inicio);
    pularBrancos();
    if (m_p >= m_fim || *m_p != ':')
        return falhar("falta o dois-pontos");
    ++m_p;
    m_jaTemMembro |= bit;
    return true;
}

// Works in two passes: the first finds the closing quote to size the buffer, the second decodes
// into it. When decoding fails, `destino` has already been resized and its content must not be
// used.
bool LeitorJson::lerTexto(QString& destino) {
    if (proximo() != Tipo::texto)
        return falhar("não é um texto");
    // The string's raw length bounds its UTF-16 length: every escape and every UTF-8 sequence
    // is at least as long in bytes as in units.
    const char* q = m_p + 1;
    for (;;) {
        q = fimDoSimples(q, m_fim);
        if (q >= m_fim)
            return falhar("texto sem fim");
        if (*q == '"')
            break;
        // An escape's second byte is skipped so an escaped quote does not end the string; a
        // backslash as the last byte would put the pointer past the end.
        if (*q == '\\' && m_fim - q < 2)
            return falhar("texto sem fim");
        q += *q == '\\' ? 2 : 1;
    }
    destino.resize(q - (m_p + 1));
    qsizetype unidades = 0;
    if (!lerString(reinterpret_cast<char16_t*>(destino.data()), &unidades))
        return false;
    destino.resize(unidades);
    return true;
}

bool LeitorJson::pular() {
    // Starting from the open levels makes the nesting limit count from the outermost object, not
    // from the skipped value.
    return !m_falhou && pularValor(m_niveis);
}

bool LeitorJson::noFim() {
    if (m_falhou)
        return false;
    pularBrancos();
    return m_p == m_fim || falhar("algo depois do valor");
}

// Checks a value while passing over it, recursing once per level, so the limit also bounds the
// stack. It tracks depth by its argument and leaves m_niveis and m_jaTemMembro alone, which keeps
// the caller's open objects intact.
bool LeitorJson::pularValor(int nivel) {
    switch (proximo()) {
    case Tipo::objeto:
    case Tipo::lista: {
        if (nivel >= limiteDeNiveis)
            return falhar("aninhamento com mais de 32 níveis");
        const bool objeto = *m_p == '{';
        const char fecho = objeto ? '}' : ']';
        ++m_p;
        pularBrancos();
        // The empty container is settled before the loop, so inside it a value or key is required
        // after every comma: [1,] fails because a bracket is no value.
        if (m_p < m_fim && *m_p == fecho) {
            ++m_p;
            return true;
        }
        for (;;) {
            if (objeto) {
                pularBrancos();
                if (m_p >= m_fim || *m_p != '"' || !lerString(nullptr, nullptr))
                    return falhar("chave que não é texto");
                pularBrancos();
                if (m_p >= m_fim || *m_p != ':')
                    return falhar("falta o dois-pontos");
                ++m_p;
            }
            if (!pularValor(nivel + 1))
                return false;
            pularBrancos();
            if (m_p >= m_fim)
                return falhar("texto acaba dentro de uma lista ou objeto");
            if (*m_p == fecho) {
                ++m_p;
                return true;
            }
            if (*m_p != ',')
                return falhar("falta a vírgula");
            ++m_p;
        }
    }
    case Tipo::texto:
        return lerString(nullptr, nullptr);
    case Tipo::numero:
        return pularNumero();
    case Tipo::logico:
        // The first letter only chooses the word to compare; the whole word is checked there.
        return pularPalavra(*m_p == 't' ? "true" : "false");
    case Tipo::nulo:
        return pularPalavra("null");
    case Tipo::invalido:
        break;
    }
    return falhar(m_p >= m_fim ? "texto acaba onde vinha um valor" : "valor inválido");
}

bool LeitorJson::pularNumero() {
    // -?(0|[1-9][0-9]*)(\.[0-9]+)? with no exponent: what the general parser reads exactly.
    const char* p = m_p;
    const auto digito = [&] { return p < m_fim && *p >= '0' && *p <= '9'; };
    if (p < m_fim && *p == '-')
        ++p;
    if (!digito())
        return falhar("número sem dígitos");
    // A leading zero ends the integer part. In 01 the number read is 0, and the 1 left over is
    // refused by whoever expects a comma, a closing bracket or the end.
    if (*p == '0') {
        ++p;
    } else {
        while (digito())
            ++p;
    }
    if (p < m_fim && *p == '.') {
        ++p;
        if (!digito())
            return falhar("número com ponto sem decimais");
        while (digito())
            ++p;
    }
    if (p < m_fim && (*p == 'e' || *p == 'E'))
        return falhar("número com expoente");
    // The sign and the point count towards the 20 bytes: a minus with 19 digits passes, with 20
    // digits it does not.
    if (p - m_p > 20)
        return falhar("número longo demais");
    // Only a complete number moves the reader; until here the scan uses its own pointer.
    m_p = p;
    return true;
}

bool LeitorJson::pularPalavra(QByteArrayView palavra) {
    // The length is compared first so that memcmp never reads past the end of the input.
    if (m_fim - m_p < palavra.size() || std::memcmp(m_p, palavra.data(), palavra.size()) != 0)
        return falhar("palavra inválida");
    m_p += palavra.size();
    return true;
}

// Expects m_p on the opening quote. With a null `destino` it only checks; otherwise the buffer
// must hold as many units as the raw string has bytes, as lerTexto arranges, because no write is
// bounded here.
bool LeitorJson::lerString(char16_t* destino, qsizetype* unidades) {
    const char* p = m_p + 1; // past the opening quote
    char16_t* d = destino;
    for (;;) {
        // The plain run, copied as it is.
        const char* fimSimples = fimDoSimples(p, m_fim);
        if (d) {
            while (p < fimSimples)
                *d++ = char16_t(uchar(*p++));
        }
        p = fimSimples;
        if (p >= m_fim)
            return falhar("texto sem fim");
        const uchar c = uchar(*p);
        if (c == '"') {
            ++p;
            break;
        }
        if (c < 0x20)
            return falhar("caractere de controle cru em texto");
        if (c == '\\') {
            if (m_fim - p < 2)
                return falhar("escape partido no fim");
            char16_t u = 0;
            switch (p[1]) {
            case '"':
                u = u'"';
                break;
            case '\\':
                u = u'\\';
                break;
            case '/':
                u = u'/';
                break;
            case 'b':
                u = u'\b';
                break;
            case 'f':
                u = u'\f';
                break;
            case 'n':
                u = u'\n';
                break;
            case 'r':
                u = u'\r';
                break;
            case 't':
                u = u'\t';
                break;
            case 'u': {
                // Backslash, u and four digits make six bytes, all of which must be there before
                // quatroHex reads them.
                if (m_fim - p < 6)
                    return falhar("escape \\u partido ou inválido");
                const int v = quatroHex(p + 2);
                // A low half cannot come first, so it is refused here along with bad digits.
                if (v < 0 || (v >= 0xDC00 && v <= 0xDFFF))
                    return falhar("escape \\u partido ou inválido");
                if (v >= 0xD800 && v <= 0xDBFF) {
                    // Only a whole pair: a lone half is left to the general parser.
                    if (m_fim - p < 12 || p[6] != '\\' || p[7] != 'u')
                        return falhar("metade de par substituto sozinha");
                    const int baixa = quatroHex(p + 8);
                    // The -1 of bad hex digits is also below 0xDC00, so this one test covers both
                    // cases.
                    if (baixa < 0xDC00 || baixa > 0xDFFF)
                        return falhar("metade de par substituto sozinha");
                    if (d) {
                        *d++ = char16_t(v);
                        *d++ = char16_t(baixa);
                    }
                    // Both escapes together are 12 bytes, and `continue` skips the shared step of
                    // 2 below.
                    p += 12;
                    continue;
                }
                u = char16_t(v);
                // The four digits; the shared step below adds the backslash and the u, six bytes
                // in all.
                p += 4;
                break;
            }
            default:
                return falhar("escape desconhecido");
            }
            if (d)
                *d++ = u;
            p += 2;
            continue;
        }
        // Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
        const auto b = [&](int i) { return uchar(p[i]); };
        char32_t cp = 0;
        int tamanho = 0;
        // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none
        // of them may lead. C3 A9 gives 3 << 6 | 0x29 = U+00E9.
        if (c >= 0xC2 && c <= 0xDF) {
            if (m_fim - p < 2 || !continuacao(b(1)))
                return falhar("UTF-8 inválido");
            cp = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
            tamanho = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // After E0 a second byte below A0 would be overlong, and after ED one above 9F would
            // encode a surrogate. E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
            if (m_fim - p < 3 || !continuacao(b(1)) || !continuacao(b(2)) ||
                (c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F))
                return falhar("UTF-8 inválido");
            cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
            tamanho = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would
            // pass U+10FFFF.
            if (m_fim - p < 4 || !continuacao(b(1)) || !continuacao(b(2)) || !continuacao(b(3)) ||
                (c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))
                return falhar("UTF-8 inválido");
            cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                 (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
            tamanho = 4;
        } else {
            return falhar("UTF-8 inválido");
        }
        // The mask ignores the lowest bit and the plane, so it catches the last two code points of
        // every plane, such as U+FFFE and U+1FFFF.
        if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF))
            return falhar("não-caractere Unicode"); // noncharacters: left to the general parser
        if (d) {
            // Past U+FFFF two units are needed: U+1F600 less 0x10000 is 0xF600, whose upper bits
            // give D83D and lower ten bits DE00. The four input bytes still cover the two units.
            if (cp >= 0x10000) {
                *d++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *d++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                *d++ = char16_t(cp);
            }
        }
        p += tamanho;
    }
    if (unidades)
        *unidades = d - destino;
    // The reader moves only now, past the closing quote; a refused string leaves m_p on its
    // opening quote.
    m_p = p;
    return true;
}
