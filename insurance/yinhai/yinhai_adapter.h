#pragma once

// The 银海 front end as a C library: what a site adapter around the vendor's component exports,
// loaded by the path in Default.ini [YB] YinhaiLibrary. Every text is GBK and NUL-terminated; the
// caller owns every buffer and passes its size in bytes (the adapter writes at most size - 1
// bytes and a NUL). A code below 0 is a failure; `message` then holds the front end's text.
// The calls come from one thread of the program, never two at once.
#ifdef __cplusplus
extern "C" {
#endif

// Opens the front end; called once before the first trade.
void yh_interface_init(int *code, char *message, int messageSize);
// One business trade: `trade` its code ("03", "48", "42", "46", "Q99A"), `input` the request XML;
// gives the business serial, its validation code and the answer XML.
void yh_interface_call(const char *trade, const char *input, char *serial, int serialSize, char *validation,
                       int validationSize, char *output, int outputSize, int *code, char *message, int messageSize);
// Confirms, or cancels, a business serial.
void yh_interface_confirm(const char *serial, const char *validation, int *code, char *message, int messageSize);
void yh_interface_cancel(const char *serial, int *code, char *message, int messageSize);
// The front end's trades of unknown outcome, as XML (`input` is sent empty).
void yh_interface_getuncertaintytrade(const char *input, char *output, int outputSize, int *code, char *message,
                                      int messageSize);
// Closes the front end.
void yh_interface_destroy(void);

#ifdef __cplusplus
}
#endif
