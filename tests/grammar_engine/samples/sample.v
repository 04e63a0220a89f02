// Eight-bit counter with synchronous reset and enable
`timescale 1ns / 1ps
`define WIDTH 8

module counter #(parameter WIDTH = `WIDTH) (
    input  wire             clk,
    input  wire             rst_n,
    input  wire             en,
    output reg [WIDTH-1:0]  count,
    output wire             wrap
);

    localparam [WIDTH-1:0] MAX = {WIDTH{1'b1}};

    assign wrap = en && (count == MAX);

    always @(posedge clk) begin
        if (!rst_n)
            count <= 8'h00;
        else if (en)
            count <= count + 1'b1;
    end

    /* simulation only */
    initial begin
        $display("counter width %0d", WIDTH);
    end

endmodule

module tb;
    reg clk = 0, rst_n = 0, en = 1;
    wire [7:0] q;
    counter dut (.clk(clk), .rst_n(rst_n), .en(en), .count(q), .wrap());
    always #5 clk = ~clk;
    initial begin
        #12 rst_n = 1;
        #400 $finish;
    end
endmodule
